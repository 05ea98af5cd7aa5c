/* ----- clients ----- */

let clientDlgRun = 0;

function clientForm(c) {
  const p = S.cdraft;
  const cf = (path, label, opts) => fieldFor('cf', p, path, label, opts);
  return `<form method="dialog" class="dlg-form client-form" data-client-form><h2>${c ? `Edit ${esc(partyName(c) || 'client')}` : 'New client'}</h2>` +
    '<p>The companies and people you bill. Clients are shared by all issuers.</p>' +
    `<section class="form-sec"><h3>Client</h3>${cf('name', 'Company or person', { required: true })}${cf('contact', 'Contact person', { hint: 'printed as Attn:' })}</section>` +
    `<section class="form-sec"><h3>Address</h3>${addressFields('cf', p)}</section>` +
    `<section class="form-sec"><h3>Identifiers <span class="muted sec-hint">printed on the invoice</span></h3>${idFields('cf', p, 'cid-add', 'cid-del')}</section>` +
    langSection('cf', p, ['name', 'city', 'street', 'region', 'country'], 'what their invoices and documents start in') +
    `<section class="form-sec"><h3>Contact <span class="muted sec-hint">not printed</span></h3><div class="fld-grid">${cf('email', 'Email', { type: 'email', hint: 'used by Send' })}${cf('phone', 'Phone')}</div>` +
    `${cf('notes', 'Internal notes', { rows: 3 })}</section>` +
    '<div class="dlg-actions"><button type="button" class="btn" data-act="dlg-cancel">Cancel</button><button type="submit" class="btn primary" value="save">Save client</button></div></form>';
}

// The client form; resolves the saved client's id, or null when nothing was saved.
function clientDialog(c) {
  const run = ++clientDlgRun;
  S.cdraft = IE.normClient(clone(c || {}));
  openDialog(clientForm(c), 'wide');
  const dlg = $('dlg');
  const first = dlg.querySelector('[data-cf="name"]');
  if (first) first.focus();
  return new Promise((resolve) => {
    const onClose = async () => {
      dlg.removeEventListener('close', onClose);
      const draft = S.cdraft;
      if (run !== clientDlgRun) { resolve(null); return; }
      S.cdraft = null;
      if (dlg.returnValue !== 'save' || !draft) { resolve(null); return; }
      const rec = IE.tidyClient(draft);
      if (!rec) { resolve(null); return; }
      try {
        const id = await put('clients', rec.id || '', rec);
        savedNote(`${rec.name} saved.`);
        resolve(id);
      } catch (e) {
        saveError(e);
        resolve(null);
      }
      render();
    };
    dlg.addEventListener('close', onClose);
  });
}

// Typing in the client form.
function clientInput(el) {
  if (!S.cdraft || !el.dataset.cf) return false;
  setPath(S.cdraft, el.dataset.cf, el.value);
  return true;
}

function clientIdsRedraw(focusLast) {
  const box = $('cf-ids');
  if (!box || !S.cdraft) return;
  box.innerHTML = idRows('cf', S.cdraft, 'cid-del');
  if (focusLast) {
    const labels = box.querySelectorAll('[data-cf$=".label"]');
    if (labels.length) labels[labels.length - 1].focus();
  }
}

function viewClients() {
  const head = pageHead('Clients', '', '<button type="button" class="btn primary" data-act="client-new">Add client</button>');
  if (!S.loaded) return head + notes() + loadingCard();
  if (!S.clients.length) {
    return head + notes() + '<div class="card empty"><h2>No clients yet</h2><p>Add the people and companies you bill, or they are saved here the first time you invoice them.</p></div>';
  }
  // Each client's invoices in one pass over the list, not one pass per client.
  const byClient = new Map();
  for (const inv of inScope(S.invoices)) {
    if (!inv || typeof inv !== 'object') continue;
    const key = String(inv.clientId ?? '');
    if (!byClient.has(key)) byClient.set(key, []);
    byClient.get(key).push(inv);
  }
  const several = multi();
  const draw = (c) => {
    const st = IE.clientStats(c.id, byClient.get(String(c.id ?? '')) || []);
    const last = st.last;
    // The date and the number each stay on one line; the issuer's name may wrap.
    const lastText = last ? `<span class="date">${esc(IE.fmtDate(last.date))}</span>, <span class="nowrap">No. ${esc(last.number)}</span>` +
      `${several ? ` \u00b7 ${esc(issuerLabel(issuerOf(last.issuerId) || last.issuer))}` : ''}` : '\u2014';
    // One currency's sum a line when they do not fit side by side, the "+" going with the next.
    const billed = st.count ? sumsHtml(st.sums) : '\u2014';
    const id = esc(c.id);
    return `<tr><td><strong>${esc(partyName(c))}</strong>${c.contact ? `<div class="muted">Attn: ${esc(c.contact)}</div>` : ''}${c.email ? `<div class="muted">${esc(c.email)}</div>` : ''}</td>` +
      `<td>${esc(IE.addressLines(c).join(', '))}<div class="muted">${esc(IE.idLines(c).join(' \u00b7 '))}</div></td>` +
      `<td class="amt">${st.count}</td><td class="amt">${billed}</td><td>${lastText}</td><td class="row-acts">` +
      (last ? `<button type="button" class="btn small" data-act="client-repeat" data-id="${id}" title="${esc(`New invoice with the same items as No. ${last.number}`)}">Invoice again</button>` : '') +
      `<button type="button" class="btn small" data-act="client-invoice" data-id="${id}">New invoice</button>` +
      `<button type="button" class="btn small" data-act="client-edit" data-id="${id}">Edit</button>` +
      `<button type="button" class="btn small danger" data-act="client-del" data-id="${id}">Delete</button></td></tr>`;
  };
  const sorted = S.clients.filter((c) => c && typeof c === 'object').slice().sort((a, b) => partyName(a).localeCompare(partyName(b)));
  return head + notes() + '<div class="card table-card"><table class="list"><thead><tr><th>Client</th><th>Address</th><th class="amt">Invoices</th><th class="amt">Billed</th><th>Last invoice</th><th><span class="sr">Actions</span></th></tr></thead>' +
    `${windowedBody('clients', sorted, draw, (c) => c.id, 6)}</table></div>`;
}

async function deleteClient(id) {
  const c = clientOf(id);
  if (!c) return;
  const yes = await ask(`Delete ${partyName(c)}?`, 'Invoices already issued to this client are kept.', 'Delete client', true);
  if (!yes) return;
  try {
    await del('clients', c.id);
    savedNote('Client deleted.');
  } catch (e) {
    saveError(e);
  }
  render();
}

function clientRepeat(id) {
  const c = clientOf(id);
  const last = c && lastInvoiceFor(c.id, inScope(S.invoices));
  if (!last) return;
  startInvoice({ from: last }, `Copied from invoice ${last.number}. Check the quantities and save.`);
}

async function editDraftClient() {
  const d = S.draft;
  const c = d && clientOf(d.clientId);
  if (!c) return;
  const id = await clientDialog(c);
  if (!id || S.draft !== d) return;
  d.client = IE.clientSnapshot(clientOf(id));
  markDirty();
  render();
}

function refreshDraftClient() {
  const d = S.draft;
  const c = d && clientOf(d.clientId);
  if (!c) return;
  d.client = IE.clientSnapshot(c);
  markDirty();
  render();
  toast('Using the current client details. Save to keep them on this invoice.');
}

function refreshDraftIssuer() {
  const d = S.draft;
  if (!d) return;
  d.issuerSnap = null;
  markDirty();
  render();
  toast('Using the current details. Save to keep them on this invoice.');
}

async function openDataFolder() {
  try {
    await bridge('show_data_folder', {});
  } catch (e) {
    toast(`Could not open the folder: ${errText(e)}`);
  }
}

