/* ---------- drawing invoices: the render cache and the delayed preview ---------- */

let renderCache = null;
let renderInvoiceFn = null;
let showRenderFn = null;

// Renders a record with an issuer through its design's template (or `tpl`), cached; `how` marks
// a thumbnail ({background: true}), which waits for every other render.
function renderInvoice(record, issuer, tpl, how) {
  if (!renderInvoiceFn) {
    const E = engine();
    renderCache = E.makeRenderCache(60);
    renderInvoiceFn = E.makeRenderInvoice({
      // Reached through the variable so that forgetting drawings only swaps the cache.
      cache: { get: (k, t) => renderCache.get(k, t), put: (k, t, r) => renderCache.put(k, t, r) },
      fontsReady: () => fontsReady,
      tplOf: (iss) => tplOf(E.template(iss).id),
      render: (t, r, i, o) => InvoiceRender.render(t, r, i, o),
      mediaReady: (iss) => (PLUG.mediaReady ? PLUG.mediaReady(iss) : undefined),
      media: PLUG.mediaUrl || undefined,
    });
  }
  return renderInvoiceFn(record, issuer, tpl, how);
}

// Draws a record's pages into an element (or the element of that id) after the delay.
function showRender(target, record, issuer, label, options) {
  if (!showRenderFn) {
    showRenderFn = engine().makeShowRender({
      renderInvoice: (r, i, t, how) => renderInvoice(r, i, t, how),
      find: (t) => (typeof t === 'string' ? $(t) : t && t.isConnected ? t : null),
    });
  }
  showRenderFn(target, record, issuer, label, options);
}

PLUG.clearRenderCache = () => { if (renderCache) renderCache = engine().makeRenderCache(60); };

