// Runs in the app's page: lays a template out with the shipped fonts and writes it as a PDF.
// Shared by the PDF tests and the PDF benchmark.

// Runs in the app's page: starts loading the shipped fonts once per page, as the renderers'
// font bundle in window.__shippedFonts. Call it before the page-side renderers below.
export function installShippedFonts() {
  if (window.__shippedFonts) return true;
  const get = async (p) => {
    const res = await fetch(p);
    if (!res.ok) throw new Error(p + ' answered ' + res.status);
    return new Uint8Array(await res.arrayBuffer());
  };
  window.__shippedFonts = (async () => {
    const [regular, bold, italic, boldItalic, catalog] = await Promise.all([
      get('fonts/Arimo-Regular.ttf'), get('fonts/Arimo-Bold.ttf'), get('fonts/Arimo-Italic.ttf'), get('fonts/Arimo-BoldItalic.ttf'),
      get('fonts/fonts.json').then((b) => JSON.parse(new TextDecoder().decode(b))),
    ]);
    const families = catalog.families || [];
    const loaded = new Map();
    return {
      fontkit: window.fontkit, regular, bold, italic, boldItalic, families,
      load(family) {
        const fam = families.find((f) => f.family === family);
        if (!fam) return null;
        if (!loaded.has(family)) {
          loaded.set(family, Promise.all(fam.faces.map(async (f) => ({ weight: f.weight, style: f.style, bytes: await get('fonts/' + f.file) }))));
        }
        return loaded.get(family);
      },
    };
  })();
  return true;
}

// Loads the shipped fonts in the app's page, then runs a page-side renderer there.
export async function renderWithShippedFonts(app, renderer, ...args) {
  await app.run(installShippedFonts);
  return app.runAsync(renderer, ...args);
}

// files: {path: text | {b64}}; opts: {meta, title, author, record, svg, runs}. Answers {errors,
// warnings, pages, items (texts of page 1: s, fk, x), lost, bytes, pdf (Base64), svg, times}.
export function renderPdfInPage(files, opts) {
  const o = opts || {};
  const bundle = window.__shippedFonts;
  return (async () => {
    const T = InvoiceTemplates;
    const f = Object.create(null);
    for (const [p, v] of Object.entries(files)) f[p] = typeof v === 'string' ? v : Uint8Array.from(atob(v.b64), (c) => c.charCodeAt(0));
    const meta = T.normMeta(Object.assign({ name: 'PDF test', page: { size: 'A4', margin: '15mm' } }, o.meta || {}));
    const tpl = { id: 'tpl-pdf', builtin: false, meta, files: f, stamp: String(Math.random()) };
    const record = o.record || { number: 'INV-2026-0042', date: '2026-03-14', language: 'en', currency: 'EUR', items: [], client: { name: 'Client' } };
    const issuer = o.issuer || { name: 'Harbour & Pine' };
    const fonts = await bundle;
    const times = [], pdfTimes = [];
    let result, out;
    // With `html`, the font plan is kept so the frame's font URLs can be inlined afterwards.
    const hooks = InvoiceRender.fontHooks;
    const plan = hooks.plan;
    let lastPlan = null;
    if (o.html) hooks.plan = async (x) => (lastPlan = await plan(x));
    for (let i = 0; i < (o.runs || 1); i++) {
      const t0 = performance.now();
      try {
        result = await InvoiceRender.render(tpl, record, issuer, { fonts });
      } finally {
        if (o.html && i === (o.runs || 1) - 1) hooks.plan = plan;
      }
      if (result.errors.length) break;
      const t1 = performance.now();
      out = await InvoiceRender.toPdf(PDFLib, result, { fonts, title: o.title, author: o.author });
      times.push(performance.now() - t0);
      pdfTimes.push(performance.now() - t1);
    }
    const report = { errors: result.errors, warnings: result.warnings, pages: result.pages.length, times, pdfTimes };
    if (result.errors.length) return report;
    report.items = result.pages[0].fg.filter((it) => it.t === 'text').map((it) => ({ s: it.s, fk: it.fk, x: it.x }));
    report.lost = out.lost;
    report.bytes = out.bytes.length;
    let bin = '';
    for (let i = 0; i < out.bytes.length; i += 0x8000) bin += String.fromCharCode.apply(null, out.bytes.subarray(i, i + 0x8000));
    report.pdf = btoa(bin);
    if (o.svg) {
      report.svg = InvoiceEngine.toSvg(result.pages[0], 'Invoice');
      await document.fonts.ready;
      report.fontsLoaded = [...document.fonts].filter((ff) => /^tplfont-/.test(ff.family)).every((ff) => ff.status === 'loaded');
    }
    if (o.html) {
      // The filled frame document, its font URLs replaced by "font-N.ttf" and the files beside it
      // (Base64), for printing it elsewhere.
      const frame = [...document.querySelectorAll('iframe')].find((x) => x.contentDocument && x.contentDocument.getElementById('__c'));
      let html = '<!doctype html>' + frame.contentDocument.documentElement.outerHTML;
      hooks.plan = plan;
      const byUrl = new Map(((lastPlan && lastPlan.fonts) || []).map((ff) => [ff.url, ff.bytes]));
      const urls = [...new Set([...html.matchAll(/url\("(blob:[^"]+)"\)/g)].map((m) => m[1]))];
      report.fontFiles = {};
      urls.forEach((u, i) => {
        const b = byUrl.get(u);
        if (!b) throw new Error('No bytes for ' + u);
        let bin = '';
        for (let k = 0; k < b.length; k += 0x8000) bin += String.fromCharCode.apply(null, b.subarray(k, k + 0x8000));
        report.fontFiles['font-' + i + '.ttf'] = btoa(bin);
        html = html.split(u).join('font-' + i + '.ttf');
      });
      report.html = html;
    }
    InvoiceRender.release(tpl);
    return report;
  })();
}
