// Words of 20,000 characters without a space in the real app: the issuer editor (with its
// design thumbnails), the invoice editor and the Issuers page keep answering while their
// previews are drawn, and a word the template breaks is drawn whole, line after line.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchApp, makeAppFolder } from './harness.mjs';

let app;
before(async () => {
  app = await launchApp(makeAppFolder());
  await app.runAsync(async () => {
    for (let i = 0; i < 100 && !(S.templates && S.templates.length); i++) await new Promise((r) => setTimeout(r, 100));
    return true;
  });
});
after(async () => { if (app) await app.quit(); });

const N = 20000;
const WORD = Array.from({ length: N }, (_, i) => 'abcdefghij'[i % 10]).join('');

// Runs `action` in the page, then asks the page for an answer again and again for `ms`: the
// slowest answer, in ms. The bounds below are generous (the machine is shared): here the
// slowest answer took about a second; before, one word kept these screens busy for minutes.
async function slowestAnswer(action, ms = 3000) {
  await app.run(action);
  let slowest = 0;
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const t0 = Date.now();
    await app.run(() => 1);
    slowest = Math.max(slowest, Date.now() - t0);
    await new Promise((r) => setTimeout(r, 100));
  }
  return slowest;
}

// The drawn text of the first preview page in the element of that id, once drawn.
async function drawnText(id) {
  for (let i = 0; i < 100; i++) {
    const text = await app.run((el) => {
      const svg = document.getElementById(el)?.querySelector('svg.paper');
      return svg ? svg.textContent : null;
    }, id);
    if (text !== null) return text;
    await new Promise((r) => setTimeout(r, 100));
  }
  return null;
}

test('the issuer and invoice editors and the Issuers page answer while long words are drawn', async () => {
  await app.run((word) => {
    const iss = IE.normIssuer(Object.assign(IE.blankIssuer(), { id: 'i-long', name: word }));
    const client = { id: 'c-long', name: word };
    S.issuers = [...S.issuers, iss];
    S.clients = [...S.clients, client];
    S.invoices = [...S.invoices, IE.normInvoice({ id: 'v-long', number: 'INV-1', issuerId: 'i-long', clientId: 'c-long', client,
      date: '2026-01-01', currency: 'EUR', items: [{ desc: word, qty: 1, rate: 1 }] })];
    return true;
  }, WORD);

  const issuer = await slowestAnswer(() => { openIssuer('i-long'); S.itab = 'design'; render(); return true; });
  assert.ok(issuer < 5000, `the issuer editor answered after ${issuer} ms`);
  const shown = await drawnText('iss-pv');
  assert.ok(shown && shown.includes(WORD.slice(0, 60)), 'the preview shows the start of the name');

  const invoice = await slowestAnswer(() => { openInvoice('v-long'); return true; });
  assert.ok(invoice < 5000, `the invoice editor answered after ${invoice} ms`);
  const drawn = await drawnText('ed-pv');
  assert.ok(drawn && drawn.includes(WORD.slice(0, 60)), 'the preview shows the start of the long words');

  const issuers = await slowestAnswer(() => { go('issuers'); return true; });
  assert.ok(issuers < 5000, `the Issuers page answered after ${issuers} ms`);
});

test('a word the template breaks is laid out line after line with nothing lost, and drawn', async () => {
  const res = await app.runAsync(async (word) => {
    const T = InvoiceTemplates;
    const files = Object.assign(Object.create(null), {
      'template.json': T.metaJson({ name: 'Narrow' }),
      'invoice.html': '<p class="w">{{issuer.name}}</p><p>after</p>',
      'style.css': '.w{width:300px;overflow-wrap:anywhere}',
    });
    const t = { id: 'tpl-narrow', builtin: false, meta: T.normMeta({ name: 'Narrow' }), files, stamp: 'long' };
    const t0 = performance.now();
    const r = await InvoiceRender.render(t, { number: '1', items: [] }, { name: word }, {});
    const ms = performance.now() - t0;
    const texts = r.pages.flatMap((p) => p.fg.filter((i) => i.t === 'text'));
    const el = document.createElement('div');
    document.body.appendChild(el);
    const d0 = performance.now();
    el.innerHTML = InvoiceEngine.pagesHtml(r, 'Invoice');
    void el.getBoundingClientRect();
    const drawMs = performance.now() - d0;
    const drawn = el.textContent;
    el.remove();
    return { ms, drawMs, errors: r.errors, pages: r.pages.length, joined: texts.map((i) => i.s).join(''),
      lines: new Set(r.pages.map((p, k) => p.fg.filter((i) => i.t === 'text').map((i) => k + ':' + i.y)).flat()).size, drawn };
  }, WORD);
  assert.deepEqual(res.errors, []);
  assert.equal(res.joined, WORD + 'after');
  assert.equal(res.drawn.replace(/\s/g, ''), WORD + 'after');
  assert.ok(res.lines > 100 && res.pages > 1, `${res.lines} lines on ${res.pages} pages`);
  // Generous: each took a few hundred ms here; a layout or drawing that grew with the square
  // of the word's length took minutes.
  assert.ok(res.ms < 20000 && res.drawMs < 20000, `laid out in ${res.ms} ms, drawn in ${res.drawMs} ms`);
});
