// The code editor's script (the editor library with the page's InvoiceCode glue at its end) is
// loaded the first time a code editor is shown, not at start. Resolves to InvoiceCode, or null
// when the script cannot be had: the caller then keeps its plain text area.
let codeEditorLoad = null;
function loadCodeEditor() {
  if (window.InvoiceCode) return Promise.resolve(window.InvoiceCode);
  if (!codeEditorLoad) {
    codeEditorLoad = new Promise((resolve) => {
      const s = document.createElement('script');
      s.src = 'codemirror.min.js';
      s.onload = () => resolve(window.InvoiceCode || null);
      s.onerror = () => { s.remove(); codeEditorLoad = null; resolve(null); };
      document.head.appendChild(s);
    });
  }
  return codeEditorLoad;
}
