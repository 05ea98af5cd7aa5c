// A firm's workspace of a few years: issuers, clients, invoices and quotes made up the same way
// on every call (no randomness), for the list tests and the list benchmark.
//   workspace({ invoices, clients, documents, issuers }) -> the stored document
// Invoice i is numbered `${i + 1}-${year}` and billed to client i % clients ("Client 007 Ltd").
// Statuses cycle paid, paid, issued (due in the future), overdue, paid, draft, so a sixth of the
// invoices can be marked paid.

const pad = (n, w) => String(n).padStart(w, '0');
const ymd = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`;
const CURRENCIES = ['EUR', 'EUR', 'EUR', 'USD', 'GBP', 'CHF'];
const CITIES = [['Skopje', '1000', 'North Macedonia'], ['Vienna', '1010', 'Austria'], ['Berlin', '10115', 'Germany'],
  ['London', 'EC1A 1BB', 'United Kingdom'], ['Zurich', '8001', 'Switzerland']];

export function clientName(i) { return `Client ${pad(i, 3)} Ltd`; }

function issuer(i) {
  const [city, postalCode, country] = CITIES[i % CITIES.length];
  return {
    id: `iss${i}`, name: `Studio ${String.fromCharCode(65 + i)}`, street: `${10 + i} Main Street`, city, postalCode, country,
    email: `hello${i}@studio.test`, ids: [{ label: 'VAT', value: `MK40${pad(i, 9)}` }], termsDays: 14, currency: 'EUR',
    taxRate: 18, nextNumber: 1, numberFormat: '{n}-{yyyy}', template: { id: 'builtin:classic', accent: '' },
    bank: { name: 'First Bank', iban: `MK07 2500 0000 ${pad(i, 7)}`, swift: 'FIRSTMK2' },
  };
}

function client(i) {
  const [city, postalCode, country] = CITIES[(i * 7) % CITIES.length];
  return {
    id: `cl${pad(i, 4)}`, name: clientName(i), contact: i % 3 ? `Contact Person ${i}` : '', street: `${i + 1} Market Road`,
    city, postalCode, country, ids: i % 2 ? [{ label: 'VAT', value: `VAT${pad(i, 8)}` }] : [],
    email: i % 4 ? `billing${i}@client${i}.test` : '', phone: '', notes: '', language: '',
  };
}

const snapOf = (c) => ({ name: c.name, contact: c.contact, street: c.street, city: c.city, postalCode: c.postalCode, country: c.country, ids: c.ids });
const issuerSnap = (s) => ({ name: s.name, street: s.street, city: s.city, postalCode: s.postalCode, country: s.country, email: s.email,
  ids: s.ids, bank: s.bank, template: s.template });

export function workspace({ invoices = 500, clients = 500, documents = 0, issuers = 2 } = {}) {
  const now = new Date();
  const year = now.getFullYear();
  const iss = Array.from({ length: issuers }, (_, i) => issuer(i));
  const cls = Array.from({ length: clients }, (_, i) => client(i));
  const inv = [];
  for (let i = 0; i < invoices; i++) {
    // Spread over the last three years, newest last, a few per day.
    const date = new Date(now.getTime() - Math.floor(((invoices - i) / invoices) * 3 * 365) * 86400000);
    const kind = i % 6;
    const due = new Date(date.getTime() + 14 * 86400000);
    if (kind === 2) due.setTime(now.getTime() + 30 * 86400000);
    if (kind === 3) due.setTime(now.getTime() - 5 * 86400000);
    const status = kind === 5 ? 'draft' : kind === 2 || kind === 3 ? 'issued' : 'paid';
    const c = cls[i % cls.length];
    const s = iss[i % iss.length];
    const qty = 1 + (i % 9);
    const rate = 50 + ((i * 37) % 950) + 0.25 * (i % 4);
    const sub = Math.round(qty * rate * 100) / 100;
    inv.push({
      id: `inv${pad(i, 5)}`, issuerId: s.id, issuer: issuerSnap(s), number: `${i + 1}-${date.getFullYear()}`,
      clientId: c.id, client: snapOf(c), date: ymd(date), due: ymd(due), currency: CURRENCIES[i % CURRENCIES.length],
      taxRate: 18, items: [{ desc: `Consulting, week ${1 + (i % 52)}`, qty, rate }, { desc: 'Travel', qty: 1, rate: 120 }],
      notes: '', status, paidOn: status === 'paid' ? ymd(due) : '', createdAt: date.toISOString(),
      updatedAt: date.toISOString(), total: Math.round((sub + 120) * 1.18 * 100) / 100, language: 'en',
      ...(i % 10 === 0 && status !== 'draft' ? { sentOn: ymd(date) } : {}),
    });
  }
  const docs = [];
  for (let i = 0; i < documents; i++) {
    const date = new Date(now.getTime() - Math.floor(((documents - i) / documents) * 2 * 365) * 86400000);
    const c = cls[(i * 3) % cls.length];
    const s = iss[i % iss.length];
    docs.push({
      id: `doc${pad(i, 5)}`, issuerId: s.id, typeId: 'builtin:doc-quote', language: 'en', title: 'QUOTE',
      number: `Q-${i + 1}/${date.getFullYear()}`, date: ymd(date), place: s.city, status: i % 3 ? 'final' : 'draft',
      fields: { client: { kind: 'client', ref: c.id, snap: snapOf(c) }, validUntil: ymd(date), delivery: 'Two weeks',
        payment: 'On delivery', signerRole: 'Director', signerName: 'Ana Example' },
      body: '', currency: 'EUR', taxRate: 18, items: [{ desc: 'Design work', qty: 2, rate: 400 }],
      createdAt: date.toISOString(), updatedAt: date.toISOString(),
    });
  }
  return { version: 2, issuers: iss, clients: cls, invoices: inv, documents: docs, persons: [], languages: [] };
}
