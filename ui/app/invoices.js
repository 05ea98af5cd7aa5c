/* ----- the Invoices page ----- */

const STATUS_LABEL = new Map([['paid', 'Paid'], ['draft', 'Draft'], ['overdue', 'Overdue'], ['issued', 'Issued']]);
const FILTERS = [['all', 'All'], ['issued', 'Issued'], ['overdue', 'Overdue'], ['paid', 'Paid'], ['draft', 'Draft']];

function tileHtml(label, t, line, critical) {
  return `<div class="tile${critical ? ' crit' : ''}"><div class="tile-label">${esc(label)}</div>` +
    `<div class="tile-sum">${sumsHtml(t.sums, scopeCurrency())}</div><div class="tile-line">${esc(line)}</div></div>`;
}

// The list's sort and its tiles, kept while the invoices, the scope and the day stay the same:
// a save always puts a new list in place, so typing in the search does not redo them per key.
const invMemo = { src: null, n: -1, scope: '', day: '', sorted: null, tiles: null };

function invoiceMemo() {
  const day = IE.today();
  const m = invMemo;
  if (m.src !== S.invoices || m.n !== S.invoices.length || m.scope !== S.scope || m.day !== day) {
    const list = inScope(S.invoices);
    Object.assign(m, { src: S.invoices, n: S.invoices.length, scope: S.scope, day,
      sorted: IE.sortInvoices(list), tiles: IE.invoiceTiles(list, day.slice(0, 4)) });
  }
  return m;
}

function viewInvoices() {
  const scoped = S.scope !== 'all' ? issuerOf(S.scope) : null;
  const head = pageHead('Invoices', scoped ? `from ${issuerLabel(scoped)}` : '');
  if (!S.loaded) return head + notes() + loadingCard();
  if (!S.issuers.length) return head + notes() + noIssuerCard();
  const list = inScope(S.invoices);
  const memo = invoiceMemo();
  const year = memo.day.slice(0, 4);
  const t = memo.tiles;
  const tiles = '<div class="tiles">' +
    tileHtml(`Invoiced in ${year}`, t.invoiced, plural(t.invoiced.count, ' invoice', ' invoices')) +
    tileHtml('Outstanding', t.outstanding, `${t.outstanding.count} awaiting payment`) +
    tileHtml('Overdue', t.overdue, t.overdue.count ? `${t.overdue.count} past the due date` : 'Nothing past due', t.overdue.count > 0) +
    tileHtml(`Paid in ${year}`, t.paid, `${t.paid.count} settled`) + '</div>';
  if (!list.length) {
    return head + notes() + tiles + `<div class="card empty"><h2>No invoices yet</h2><p>Create your first one and it will be kept here.</p>` +
      `<button type="button" class="btn primary" data-act="new">New invoice</button></div>`;
  }
  const showIssuer = multi() && S.scope === 'all';
  const nameOf = (inv) => partyName(issuerOf(inv.issuerId) || inv.issuer);
  const rows = IE.invoiceRows(memo.sorted, { sorted: true, filter: S.filter, q: S.q, issuerName: showIssuer ? nameOf : null });
  const chips = `<div class="chips" role="group" aria-label="Status">${FILTERS.map(([v, l]) =>
    `<button type="button" class="chip${S.filter === v ? ' on' : ''}" data-act="filter" data-v="${v}" aria-pressed="${S.filter === v}">${l}</button>`).join('')}</div>`;
  const search = `<input type="search" id="search" class="search" autocomplete="off" placeholder="Search number or client" aria-label="Search number or client" value="${esc(S.q)}">`;
  const bar = `<div class="list-bar">${chips}${search}</div>`;
  if (!rows.length) return head + notes() + tiles + bar + '<div class="card empty">No invoices match this filter.</div>';
  const pdf = pdfReady();
  const draw = (inv) => {
    const st = IE.statusOf(inv);
    const sent = inv.sentOn ? ` <span class="muted">Sent <span class="date">${esc(IE.fmtDate(inv.sentOn))}</span></span>` : '';
    let act = st === 'issued' || st === 'overdue' ? `<button type="button" class="btn small" data-act="paid" data-id="${esc(inv.id)}">Mark paid</button>` : '';
    if (pdf) {
      act += `<button type="button" class="btn small" data-act="send" data-id="${esc(inv.id)}">Send</button>` +
        `<button type="button" class="btn small" data-act="pdf" data-id="${esc(inv.id)}">PDF</button>`;
    }
    return `<tr class="row" data-act="open" data-id="${esc(inv.id)}" data-number="${esc(inv.number)}" tabindex="0">` +
      `<td class="num">${esc(inv.number)}</td>${showIssuer ? `<td>${esc(nameOf(inv))}</td>` : ''}<td>${esc(partyName(inv.client))}</td>` +
      `<td class="date">${esc(IE.fmtDate(inv.date))}</td><td class="date">${esc(IE.fmtDate(inv.due))}</td>` +
      `<td class="amt money">${esc(IE.money(typeof inv.total === 'number' ? inv.total : 0, inv.currency))}</td>` +
      `<td><span class="status st-${st}">${STATUS_LABEL.get(st)}</span>${sent}</td><td class="row-acts">${act}</td></tr>`;
  };
  const body = windowedBody('invoices', rows, draw, (inv) => inv.id, showIssuer ? 8 : 7);
  return head + notes() + tiles + bar + `<div class="card table-card"><table class="list"><thead><tr><th>Number</th>${showIssuer ? '<th>From</th>' : ''}` +
    `<th>Client</th><th>Issued</th><th>Due</th><th class="amt">Amount</th><th>Status</th><th><span class="sr">Actions</span></th></tr></thead>${body}</table></div>`;
}

/* ----- invoice drafts and the invoice editor ----- */

function newDraft(opts) { return IE.newDraft(wsCtx(), opts || {}); }
function draftFrom(inv) { return IE.draftFrom(wsCtx(), inv); }
function setIssuer(d, id) { return IE.setIssuer(wsCtx(), d, id); }
function copyLines(d, from) { return IE.copyLines(d, from); }
function startLang(cl, iss) { return IE.startLang(wsCtx(), cl, iss); }
function invLangs(d) { return IE.invLangs(d, IE.languages()); }
function draftInv(d) { return IE.draftInv(d); }

// Opens a new invoice editor; untouched new invoices in other tabs make way for it.
function startInvoice(opts, msg) {
  const o = opts || {};
  if (!S.issuers.length) {
    if (!may('admin')) { toast('No issuer has been shared with you yet. Ask an admin to give you access.'); return; }
    openIssuer(null);
    toast('First add who the invoice is from.');
    return;
  }
  parkTab('edit');
  for (const t of S.tabs.slice()) {
    if (t.kind === 'edit' && t.park && t.park.draft && !t.park.draft.id && !t.park.dirty) dropTab(t);
  }
  S.draft = newDraft(o);
  S.dirty = !!o.from;
  go('edit');
  if (msg) toast(msg);
}

// Shows a saved invoice: in its tab when one is open, else in a new tab.
function openInvoice(id) {
  const inv = invoiceOf(id);
  if (!inv) return;
  const tab = tabOf('edit', inv.id);
  if (tab) { showTab(tab); return; }
  parkTab('edit');
  S.draft = draftFrom(inv);
  S.dirty = false;
  go('edit');
}

function markDirty() { S.dirty = true; queueMicrotask(syncDirty); }

function clientOptions(d) {
  const sorted = S.clients.filter((c) => c && c.id).slice().sort((a, b) => partyName(a).localeCompare(partyName(b)));
  let html = d.clientId ? '' : '<option value="" selected>Choose a client</option>';
  if (d.clientId && !clientOf(d.clientId)) {
    html += `<option value="${esc(d.clientId)}" selected>${esc(partyName(d.client))} (no longer in clients)</option>`;
  }
  html += sorted.map((c) => `<option value="${esc(c.id)}"${c.id === d.clientId ? ' selected' : ''}>${esc(partyName(c) || 'Unnamed client')}</option>`).join('');
  return html + '<option value="__new">+ New client\u2026</option>';
}

function viewEdit() {
  const d = S.draft;
  const iss = issuerOf(d.issuerId);
  const title = d.id ? `Invoice ${d.number}` : 'New invoice';
  let html = crumbs([['Invoices', 'invoices']], d.id ? `No. ${d.number}` : 'New invoice') +
    `<header class="page-head"><h1>${esc(title)}</h1>${dirtyBits('discard')}` +
    (d.id ? '<button type="button" class="btn" data-act="dup">Duplicate</button><button type="button" class="btn danger" data-act="del">Delete</button>' : '') +
    '</header>';
  if (S.memory || !S.local) html += '<div class="note" role="alert">Changes cannot be saved right now, so this invoice will be lost when you close the app.</div>';
  if (d.issuerSnap && iss && !IE.sameSnapshot(d.issuerSnap, IE.issuerSnapshot(iss))) {
    html += `<div class="note info">This invoice keeps the details and design ${esc(issuerLabel(iss))} had when it was saved. They have changed since.` +
      ` <button type="button" class="btn small" data-act="issuer-refresh">Use current details</button></div>`;
  }
  html += '<div class="ed-grid"><div class="ed-form card">';

  // From
  if (multi() || !iss) {
    let opts = iss ? '' : '<option value="" selected>Choose an issuer</option>';
    opts += sortedIssuers().map((i) => `<option value="${esc(i.id)}"${i.id === d.issuerId ? ' selected' : ''}>${esc(issuerLabel(i))}</option>`).join('');
    html += `<section class="form-sec"><h3>From</h3><select data-f="issuerId" aria-label="From">${opts}</select></section>`;
  }

  // Bill to
  const cl = clientOf(d.clientId);
  html += `<section class="form-sec"><h3>Bill to</h3><select data-f="clientId" aria-label="Bill to">${clientOptions(d)}</select>${partyCard(d.client)}`;
  if (cl) {
    html += `<div class="client-line"><button type="button" class="btn small" data-act="client-edit-draft">Edit client</button>` +
      `<span class="fld-hint">${cl.email ? `Sends to ${esc(cl.email)}` : 'No email saved for sending'}</span></div>`;
    if (d.client && !IE.sameSnapshot(d.client, IE.clientSnapshot(cl))) {
      html += `<div class="note info">This invoice keeps the client details from when it was saved. ${esc(partyName(cl))}'s details have changed since.` +
        ` <button type="button" class="btn small" data-act="client-refresh">Use current details</button></div>`;
    }
  }
  if (!d.id && cl) {
    const last = lastInvoiceFor(cl.id);
    if (last) {
      const by = multi() ? ` by ${issuerLabel(issuerOf(last.issuerId) || last.issuer)}` : '';
      html += `<div class="repeat"><button type="button" class="btn small" data-act="repeat-into" data-id="${esc(last.id)}">Copy items from No. ${esc(last.number)}</button>` +
        `<span class="fld-hint">Last invoiced ${esc(IE.fmtDate(last.date))}${esc(by)}, <span class="money">${esc(IE.money(typeof last.total === 'number' ? last.total : 0, last.currency))}</span></span></div>`;
    }
  }
  html += '</section>';

  // Details
  const langs = invLangs(d);
  html += '<section class="form-sec"><h3>Details</h3><div class="fld-grid">' +
    `<label class="fld"><span class="fld-label">Invoice number</span><input type="text" data-f="number" value="${esc(d.number)}"></label>` +
    `<label class="fld"><span class="fld-label">Invoice date</span><input type="date" data-f="date" value="${esc(d.date)}"></label>` +
    `<label class="fld"><span class="fld-label">Due date</span><input type="date" data-f="due" value="${esc(d.due)}"></label>` +
    `<label class="fld"><span class="fld-label">Currency</span><select data-f="currency">${currencyOptions(d.currency)}</select></label>`;
  if (langs) {
    html += `<label class="fld"><span class="fld-label">Language</span><select data-f="language">${langs.map((l) =>
      `<option value="${esc(l.code)}"${l.code === (d.language || 'en') ? ' selected' : ''}>${esc(l.name)}</option>`).join('')}</select></label>`;
  }
  html += `<label class="fld"><span class="fld-label">Status</span><select data-f="status">${[['draft', 'Draft'], ['issued', 'Issued'], ['paid', 'Paid']].map(([v, l]) =>
    `<option value="${v}"${d.status === v ? ' selected' : ''}>${l}</option>`).join('')}</select></label></div>`;
  const lang = d.language || 'en';
  if (lang !== 'en' && !IE.pack(lang)) {
    html += `<p class="note">This invoice is in ${esc(lang)}, which is not added on the Languages page: it prints with English words and dates.</p>`;
  }
  html += '</section>';

  // Items and totals
  const sums = IE.calc(d);
  const m = (v) => esc(IE.money(v, d.currency));
  html += `<section class="form-sec"><h3>Items</h3><table class="items"><thead><tr><th class="it-desc">Description</th><th class="amt it-qty">Qty</th><th class="amt it-rate">Rate</th><th class="amt it-amt">Amount</th><th class="it-x"><span class="sr">Remove</span></th></tr></thead><tbody>` +
    d.items.map((it, i) => `<tr><td class="it-desc"><input type="text" data-k="desc" data-i="${i}" value="${esc(it.desc)}" placeholder="What you delivered" aria-label="Description"></td>` +
      `<td class="it-qty"><input type="text" class="amt" inputmode="decimal" data-k="qty" data-i="${i}" value="${esc(it.qty)}" aria-label="Quantity"></td>` +
      `<td class="it-rate"><input type="text" class="amt" inputmode="decimal" data-k="rate" data-i="${i}" value="${esc(it.rate)}" placeholder="0" aria-label="Rate"></td>` +
      `<td class="amt it-amt" data-amount="${i}">${m(sums.items[i].amount)}</td><td class="it-x"><button type="button" class="btn small" data-act="item-del" data-i="${i}" aria-label="Remove item">${ico('x') || '\u00d7'}</button></td></tr>`).join('') +
    `</tbody></table><button type="button" class="btn small" data-act="item-add">${ico('plus')}Add item</button>` +
    `<dl class="totals"><dt>Subtotal</dt><dd id="inv-subtotal">${m(sums.subtotal)}</dd>` +
    `<dt>Tax <input type="text" class="pct" inputmode="decimal" data-f="taxRate" value="${esc(d.taxRate)}" aria-label="Tax %"> %</dt><dd id="inv-tax">${m(sums.tax)}</dd>` +
    `<dt class="grand">Total due</dt><dd class="grand" id="inv-total">${m(sums.total)}</dd></dl></section>`;

  html += `<section class="form-sec"><h3>Notes</h3><textarea data-f="notes" rows="3" placeholder="Shown on the invoice, optional" aria-label="Notes">${esc(d.notes)}</textarea></section>`;
  html += '<p class="form-msg" id="inv-msg" role="alert"></p><div class="form-actions">' +
    `<button type="button" class="btn primary" data-act="save">${d.id ? 'Save changes' : 'Save invoice'}</button>`;
  if (pdfReady()) html += '<button type="button" class="btn" data-act="pdf-draft">Download PDF</button>';
  if (pdfReady() && d.id) html += '<button type="button" class="btn" data-act="send-draft">Send by email</button>';
  html += '</div></div>' + editorPreviewPane(d, iss) + '</div>';
  return html;
}

// Recomputes the amounts shown in the editor.
function refreshEditor() {
  const d = S.draft;
  if (!d || S.view !== 'edit') return;
  const sums = IE.calc(d);
  const cur = d.currency;
  sums.items.forEach((it, i) => {
    const cell = $('app').querySelector(`[data-amount="${i}"]`);
    if (cell) cell.textContent = IE.money(it.amount, cur);
  });
  const set = (id, v) => { const el = $(id); if (el) el.textContent = IE.money(v, cur); };
  set('inv-subtotal', sums.subtotal);
  set('inv-tax', sums.tax);
  set('inv-total', sums.total);
  editorPreview();
}

function formMsg(id, text) { const el = $(id); if (el) el.textContent = text; }

// Typing in the invoice editor: a line's cell or a field of the draft.
function editInput(el) {
  const d = S.draft;
  if (!d) return false;
  if (el.dataset.k && el.dataset.i != null) {
    const it = d.items[Number(el.dataset.i)];
    if (!it) return true;
    it[el.dataset.k] = el.value;
    markDirty();
    refreshEditor();
    return true;
  }
  const f = el.dataset.f;
  if (!f) return false;
  const v = el.value;
  switch (f) {
    case 'clientId': {
      if (v === '__new') {
        el.value = d.clientId || '';
        clientDialog(null).then((id) => {
          if (!id || S.draft !== d) return;
          takeClient(d, clientOf(id));
          markDirty();
          render();
        });
        return true;
      }
      takeClient(d, clientOf(v), v);
      markDirty();
      render();
      return true;
    }
    case 'issuerId': {
      setIssuer(d, v);
      d.issuerTouched = true;
      if (!d.languageTouched) d.language = startLang(clientOf(d.clientId), issuerOf(d.issuerId));
      markDirty();
      render();
      return true;
    }
    case 'language': d.language = v || 'en'; d.languageTouched = true; break;
    case 'number': d.number = v; d.numberTouched = true; break;
    case 'due': d.due = v; d.dueTouched = true; break;
    case 'currency': d.currency = v; d.currencyTouched = true; break;
    case 'taxRate': d.taxRate = v; d.taxTouched = true; break;
    case 'date': {
      if (!v) { d.date = ''; break; }
      IE.setDraftDate(wsCtx(), d, v);
      const due = $('app').querySelector('[data-f="due"]');
      if (due) due.value = d.due;
      const num = $('app').querySelector('[data-f="number"]');
      if (num) num.value = d.number;
      break;
    }
    case 'status': d.status = v; break;
    case 'notes': d.notes = v; break;
    default: return false;
  }
  markDirty();
  refreshEditor();
  return true;
}

// A draft takes a client (its fresh snapshot) and, unless chosen by hand, its language.
function takeClient(d, cl, id) {
  d.clientId = cl ? cl.id : String(id ?? '');
  d.client = cl ? IE.clientSnapshot(cl) : null;
  if (!d.languageTouched) d.language = startLang(cl, issuerOf(d.issuerId));
}

// Checks and saves the invoice draft shown.
async function saveDraft() {
  const d = S.draft;
  if (!d) return;
  // Once issued, an invoice changes only for someone with the right to change issued ones.
  const need = invoiceNeed(d.id ? invoiceOf(d.id) : null);
  if (!may(need)) { toast(whyNot(need)); return; }
  const ctx = wsCtx();
  const problem = IE.draftProblem(ctx, d);
  const num = $('app').querySelector('[data-f="number"]');
  if (num && num.value !== d.number) num.value = d.number;
  if (problem) { formMsg('inv-msg', problem); return; }
  if (S.busy) return;
  formMsg('inv-msg', '');
  S.busy = true;
  const rid = d.id || newId();
  try {
    const stored = d.id ? invoiceOf(d.id) : null;
    const rec = IE.draftRecord(ctx, d, stored, nowIso());
    const id = await put('invoices', rid, rec);
    const saved = invoiceOf(id) || { ...rec, id };
    const fresh = draftFrom(saved);
    replaceDraft(d, fresh);
    savedNote(`Invoice ${saved.number} saved.`);
    render();
  } catch (e) {
    keepNewId('invoices', d, rid);
    saveError(e);
  } finally {
    S.busy = false;
  }
}

// Puts a saved draft's fresh copy where the old one is: live, or parked in its tab.
function replaceDraft(old, fresh) {
  if (S.draft === old) { S.draft = fresh; S.dirty = false; return; }
  for (const t of S.tabs) {
    if (t.kind === 'edit' && t.park && t.park.draft === old) { t.park.draft = fresh; t.park.dirty = false; }
  }
}

async function markPaid(id) {
  const inv = invoiceOf(id);
  if (!inv) return;
  // Memory holds the paid copy, and keeps it if the save fails: the list shows it at once, and
  // the whole workspace is turned into text for the save only once the row is on screen.
  const kept = keepRecord('invoices', inv.id, IE.paidCopy(inv, IE.today(), nowIso()), 'invoice.paid');
  render();
  await painted();
  try {
    logChange('invoices', kept.action, kept.row, await persist());
    savedNote(`Invoice ${inv.number} marked as paid.`);
  } catch (e) {
    saveError(e);
  }
  render();
}

async function deleteInvoice(id) {
  const inv = invoiceOf(id);
  if (!inv) return;
  const yes = await ask(`Delete invoice ${inv.number}?`, 'This removes it from your records for good.', 'Delete invoice', true);
  if (!yes) return;
  try {
    await del('invoices', inv.id);
  } catch (e) {
    saveError(e);
    return;
  }
  const tab = tabOf('edit', inv.id);
  const shown = tab && !tab.park && S.view === 'edit';
  if (tab) {
    if (shown) leaveTab('edit', 'invoices');
    else dropTab(tab);
  }
  savedNote('Invoice deleted.');
  if (!shown) render();
}

function discardInvoice() {
  const d = S.draft;
  if (!d) return;
  S.dirty = false;
  const stored = d.id ? invoiceOf(d.id) : null;
  if (stored) { S.draft = draftFrom(stored); render(); return; }
  leaveTab('edit', 'invoices');
}

function duplicateShown() {
  const inv = S.draft && invoiceOf(S.draft.id);
  if (!inv) return;
  parkTab('edit');
  S.draft = newDraft({ from: inv });
  S.dirty = true;
  go('edit');
  toast('Copied into a new tab. Review and save.');
}

function repeatInto(id) {
  const d = S.draft;
  const inv = invoiceOf(id);
  if (!d || !inv) return;
  if (!d.issuerTouched) setIssuer(d, inv.issuerId);
  copyLines(d, inv);
  markDirty();
  render();
  toast(`Items copied from invoice ${inv.number}. Check the quantities.`);
}

function addItem() {
  const d = S.draft;
  if (!d) return;
  d.items.push(IE.blankItem());
  markDirty();
  render();
  const cells = $('app').querySelectorAll('[data-k="desc"]');
  if (cells.length) cells[cells.length - 1].focus();
}

function removeItem(i) {
  const d = S.draft;
  if (!d) return;
  d.items.splice(Number(i), 1);
  if (!d.items.length) d.items.push(IE.blankItem());
  markDirty();
  render();
}

