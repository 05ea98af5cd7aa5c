// The code editor's script (the editor library with the page's InvoiceCode glue at its end) is
// loaded the first time a code editor is shown, not at start. Resolves to InvoiceCode, or null
// when the script cannot be had: the caller then keeps its plain text area.
function loadCodeEditor() {
  if (window.InvoiceCode) return Promise.resolve(window.InvoiceCode);
  return loadScript('codemirror.min.js').then(() => window.InvoiceCode || null, () => null);
}
