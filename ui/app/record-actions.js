/* ----- the actions, typing routes and tab hooks of invoices, issuers and clients ----- */

// Switches the issuer page's tab without drawing the screen again.
function switchITab(v) {
  if (!ITABS.some(([k]) => k === v)) return;
  S.itab = v;
  for (const el of $('app').querySelectorAll('[data-itab]')) el.hidden = el.dataset.itab !== v;
  for (const b of $('app').querySelectorAll('.itab')) {
    const on = b.dataset.v === v;
    b.classList.toggle('on', on);
    b.setAttribute('aria-selected', String(on));
  }
  if (v === 'design') refreshIssuer(true);
}

function clientIdAdd() {
  if (!S.cdraft) return;
  if (!Array.isArray(S.cdraft.ids)) S.cdraft.ids = [];
  S.cdraft.ids.push({ label: '', value: '' });
  clientIdsRedraw(true);
}

function clientIdDel(i) {
  if (!S.cdraft || !Array.isArray(S.cdraft.ids)) return;
  S.cdraft.ids.splice(Number(i), 1);
  clientIdsRedraw(false);
}

function clearLogo() {
  if (!S.idraft) return;
  S.idraft.logo = '';
  S.idirty = true;
  render();
}

for (const [name, run] of [
  ['new', () => startInvoice({})],
  ['open', (el) => openInvoice(el.dataset.id)],
  ['filter', (el) => { S.filter = FILTERS.some(([v]) => v === el.dataset.v) ? el.dataset.v : 'all'; render(); }],
  ['paid', (el) => markPaid(el.dataset.id)],
  ['inv-dup', (el) => {
    const inv = invoiceOf(el.dataset.id);
    if (inv) startInvoice({ from: inv }, `Copied from invoice ${inv.number}. Review and save.`);
  }],
  ['inv-del', (el) => deleteInvoice(el.dataset.id)],
  ['save', () => saveDraft()],
  ['discard', () => discardInvoice()],
  ['dup', () => duplicateShown()],
  ['del', () => { if (S.draft && S.draft.id) deleteInvoice(S.draft.id); }],
  ['item-add', () => addItem()],
  ['item-del', (el) => removeItem(el.dataset.i)],
  ['repeat-into', (el) => repeatInto(el.dataset.id)],
  ['issuer-refresh', () => refreshDraftIssuer()],
  ['client-refresh', () => refreshDraftClient()],
  ['client-edit-draft', () => editDraftClient()],
  ['scope', (el) => { setScope(el.dataset.id); go('invoices'); }],
  ['client-new', () => clientDialog(null)],
  ['client-edit', (el) => { const c = clientOf(el.dataset.id); if (c) clientDialog(c); }],
  ['cid-add', () => clientIdAdd()],
  ['cid-del', (el) => clientIdDel(el.dataset.i)],
  ['client-invoice', (el) => startInvoice({ clientId: el.dataset.id })],
  ['client-repeat', (el) => clientRepeat(el.dataset.id)],
  ['client-del', (el) => deleteClient(el.dataset.id)],
  ['issuer-new', () => openIssuer(null)],
  ['issuer-edit', (el) => openIssuer(el.dataset.id)],
  ['issuer-invoice', (el) => startInvoice({ issuerId: el.dataset.id })],
  ['issuer-del', (el) => deleteIssuer(el.dataset.id)],
  ['issuer-save', () => saveIssuer()],
  ['itab', (el) => switchITab(el.dataset.v)],
  ['issuer-discard', () => discardIssuer()],
  ['iid-add', () => issuerIdAdd()],
  ['iid-del', (el) => issuerIdDel(el.dataset.i)],
  ['tpl-pick', (el) => issuerDesign('id', el.dataset.v)],
  ['tpl-accent', (el) => issuerDesign('accent', el.dataset.v)],
  ['logo-clear', () => clearLogo()],
  ['open-data', () => openDataFolder()],
]) ACTS.set(name, run);

INPUT_ROUTES.set('client', (el) => !!el.closest('[data-client-form]') && clientInput(el));
INPUT_ROUTES.set('issuer', (el) => S.view === 'issuer' && issuerInput(el));
INPUT_ROUTES.set('invoice', (el) => S.view === 'edit' && editInput(el));
TAB_HOOKS.invoiceDraft = (inv) => draftFrom(inv);

