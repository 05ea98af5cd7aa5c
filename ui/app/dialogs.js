/* ---------- the transient message ---------- */

let toastTimer = 0;

// Shows the text for 3.6 seconds above everything, dialogs included; an empty text hides it.
function toast(text) {
  const el = $('toast');
  const msg = String(text ?? '');
  el.textContent = msg;
  const pop = typeof el.showPopover === 'function';
  if (pop) {
    try {
      if (el.matches(':popover-open')) el.hidePopover();
      if (msg) el.showPopover();
    } catch (e) { /* popover refused: the message stays in the page */ }
  }
  clearTimeout(toastTimer);
  toastTimer = 0;
  if (!msg) return;
  toastTimer = setTimeout(() => {
    toastTimer = 0;
    el.textContent = '';
    if (pop) { try { if (el.matches(':popover-open')) el.hidePopover(); } catch (e) { /* ignored */ } }
  }, 3600);
}

/* ---------- the shared dialog ---------- */

let askSettle = null;

// Settles an open question as declined (its dialog is being replaced or closed).
function dropAsk(value) { const s = askSettle; askSettle = null; if (s) s(value); }

$('dlg').addEventListener('close', () => {
  // A close that arrives after the dialog was opened again belongs to what it showed before.
  if ($('dlg').open) return;
  dropAsk($('dlg').returnValue === 'ok');
});

// Draws a dialog into the one shared dialog and opens it modally (replacing what it showed).
function openDialog(html, cls) {
  const dlg = $('dlg');
  dropAsk(false);
  dlg.className = cls || '';
  dlg.innerHTML = html;
  dlg.returnValue = '';
  if (!dlg.open) dlg.showModal();
}

// Closes the shared dialog, with the given return value.
function closeDialog(value) {
  const dlg = $('dlg');
  if (dlg.open) dlg.close(value);
  else dropAsk(false);
}

// Asks a question; resolves to true when the user confirms, false otherwise.
function ask(title, text, label, dangerous) {
  return new Promise((resolve) => {
    openDialog(`<form method="dialog" class="dlg-form ask"><h2>${esc(title)}</h2><p>${esc(text)}</p>` +
      `<div class="dlg-actions"><button type="button" class="btn" data-ask="cancel">Cancel</button>` +
      `<button type="button" class="btn ${dangerous ? 'danger' : 'primary'}" data-ask="ok">${esc(label)}</button></div></form>`);
    askSettle = resolve;
    const dlg = $('dlg');
    for (const b of dlg.querySelectorAll('[data-ask]')) {
      b.addEventListener('click', () => {
        // Settle at once: the close event can come late while another dialog is open.
        if (askSettle === resolve) dropAsk(b.dataset.ask === 'ok');
        if (dlg.open && dlg.contains(b)) dlg.close(b.dataset.ask);
      });
    }
    const ok = dlg.querySelector('[data-ask="ok"]');
    if (ok) ok.focus();
  });
}

