/* ---------- PDFs and sending ---------- */

// True when PDFs can be saved here: the native saver and the PDF library are both present.
function pdfReady() { return !!(S.dl && typeof PDFLib === 'object' && PDFLib); }

// Saves an invoice's PDF into "Invoices" and reveals it; resolves to whether it was saved.
async function downloadPdf(inv, quiet) {
  if (!pdfReady()) {
    toast('PDF download is not available in this view.');
    return false;
  }
  try {
    const E = engine();
    const iss = E.effectiveIssuer(inv, issuerFor(inv));
    const result = await renderInvoice(inv, iss);
    if (result.errors && result.errors.length) throw new Error('the template has errors: ' + result.errors[0]);
    const fonts = await fontsReady;
    const out = await InvoiceRender.toPdf(PDFLib, result, {
      fonts, title: E.invoicePdfTitle(inv), author: String(iss.name ?? ''),
    });
    await S.dl.save({ filename: E.invoicePdfName(inv, iss), data: out.bytes });
    logEvent('invoice.pdf', inv.number, { issuer: String(iss.name ?? '') });
    if (out.lost) toast('PDF saved. Some characters are not supported by the invoice font and were replaced with ?.');
    else if (!quiet) toast('PDF saved in the Invoices folder.');
    return true;
  } catch (e) {
    toast('Could not create the PDF: ' + errText(e));
    return false;
  }
}

// Send: saves and reveals the PDF, opens the mail program with the message, records the day.
async function sendInvoice(inv) {
  if (!bridge) {
    toast('Sending is not available in this view.');
    return;
  }
  const E = engine();
  const to = E.mailRecipient(inv, S.clients);
  if (!(await downloadPdf(inv, true))) return;
  const mail = E.emailFor(inv, E.effectiveIssuer(inv, issuerFor(inv)));
  try {
    await bridge('open_mail', { url: E.mailtoUrl(to, mail.subject, mail.body) });
  } catch (e) {
    toast(errText(e));
    return;
  }
  const stored = S.invoices.find((x) => x && x.id === inv.id) || inv;
  try {
    await put('invoices', stored.id, { ...stored, sentOn: E.today() }, 'invoice.sent');
  } catch (e) {
    saveError(e);
    return;
  }
  toast(E.sentText(to, inv.client && inv.client.name));
  render();
}

// Asks whether unsaved template changes in the studio may go before `verb` ("Start a new
// template"); resolves true when there are none or the user agrees.
async function keepTemplate(verb) {
  const d = S.tdraft;
  if (!(d && S.tdirty)) return true;
  const name = String((d.tpl && d.tpl.meta && d.tpl.meta.name) || '');
  const v = String(verb);
  return ask(v + '?', 'Your unsaved changes to the template ' + name + ' will be discarded.', 'Discard and ' + v.toLowerCase(), true);
}

/* ----- the invoice editor's preview, PDFs and Send ----- */

let edPreview = { draft: null, html: '' }; // the last drawn preview, shown at once when the editor is redrawn

// The invoice the editor's preview and its PDF draw: the draft with its computed lines.
function draftRecord(d) {
  const inv = draftInv(d);
  inv.items = IE.calc(inv).items;
  return inv;
}

// The editor's preview column; only when the draft's issuer exists.
function editorPreviewPane(d, iss) {
  if (!iss) return '';
  const design = IE.template(d.issuerSnap || iss);
  const line = 'Design: ' + tplName(design.id) + (multi() ? ' for ' + issuerLabel(iss) : '');
  const kept = edPreview.draft === d ? edPreview.html : '';
  const change = may(needOf('inv-design')) ? ' <button type="button" class="linkish" data-act="inv-design">Change design</button>' : '';
  return `<aside class="ed-preview"><p class="pv-line muted">${esc(line)}${change}</p>` +
    `<div id="ed-pv" class="pv-pages">${kept}</div><p id="ed-pv-info" class="muted"></p>` +
    '<p class="muted pv-caption">Live preview. The PDF is drawn from exactly these pages.</p></aside>';
}

// Draws the editor's preview again after the editors' delay.
function editorPreview() {
  const d = S.draft;
  if (!d || S.view !== 'edit' || !$('ed-pv')) return;
  const inv = draftRecord(d);
  showRender('ed-pv', inv, IE.effectiveIssuer(inv, issuerFor(inv)), 'Invoice', {
    done: (r) => {
      const el = $('ed-pv');
      if (el && S.draft === d) edPreview = { draft: d, html: el.innerHTML };
      const info = $('ed-pv-info');
      if (!info) return;
      const n = Array.isArray(r.pages) ? r.pages.length : 0;
      const warnings = Array.isArray(r.warnings) ? r.warnings : [];
      info.textContent = [n > 1 ? `${n} pages` : '', ...warnings].filter(Boolean).join(' \u00b7 ');
    },
  });
}

// Send from the editor: only the saved invoice, so what is mailed is what is stored.
function sendDraft() {
  const d = S.draft;
  if (!d) return;
  if (S.dirty || !d.id) { toast('Save the invoice first, then send it.'); return; }
  const inv = invoiceOf(d.id);
  if (inv) sendInvoice(inv);
}

for (const [name, run] of [
  ['pdf', (el) => { const inv = invoiceOf(el.dataset.id); if (inv) downloadPdf(inv); }],
  ['send', (el) => { const inv = invoiceOf(el.dataset.id); if (inv) sendInvoice(inv); }],
  ['pdf-draft', () => { if (S.draft) downloadPdf(draftRecord(S.draft)); }],
  ['send-draft', () => sendDraft()],
  ['tpl-import', () => { const f = $('tpl-import'); if (f) f.click(); }],
  ['tpl-fork', (el) => forkTemplate(tplById(el.dataset.id))],
  ['tpl-rename', (el) => renameTemplate(tplById(el.dataset.id))],
  ['tpl-del', (el) => deleteTemplate(tplById(el.dataset.id))],
  ['tpl-export', (el) => exportTemplate(tplById(el.dataset.id))],
]) ACTS.set(name, run);

FILE_FIELDS.set('tpl-import', (files) => importTemplate(files[0]));

