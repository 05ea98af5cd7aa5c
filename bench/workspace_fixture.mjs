// A plain data folder of a firm with a few years of invoices, for the benchmarks: `count`
// invoices over 40 clients and two issuers in "invoices.json", and `pdfs` invoice PDFs of
// 100 KB of incompressible bytes in "Invoices".
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';

export function writeWorkspace(data, { count = 5000, pdfs = 0 } = {}) {
  const issuers = [
    { id: 'acme', name: 'Acme Studio', city: 'Skopje', template: { id: 'builtin:classic' } },
    { id: 'pine', name: 'Harbour & Pine', city: 'Bitola', template: { id: 'builtin:classic' } },
  ];
  const clients = Array.from({ length: 40 }, (_, i) => ({ id: `c${i}`, name: `Client ${i} Trading`, city: 'Ohrid', email: `c${i}@example.com` }));
  const invoices = Array.from({ length: count }, (_, i) => {
    const client = clients[i % clients.length];
    const day = new Date(Date.UTC(2021, 0, 1) + i * 8 * 3600 * 1000).toISOString();
    return {
      id: `inv-${i}`, issuerId: issuers[i % 2].id, clientId: client.id, number: `${2021 + Math.floor(i / 1700)}-${String(i).padStart(5, '0')}`,
      status: i % 7 === 0 ? 'draft' : 'issued', date: day.slice(0, 10), due: day.slice(0, 10), currency: 'EUR', taxRate: 18,
      client: { name: client.name, city: client.city },
      items: [
        { desc: `Consulting, week ${i % 52}`, qty: 1 + (i % 5), rate: 120, amount: 120 * (1 + (i % 5)) },
        { desc: 'Hosting and support', qty: 1, rate: 49.5, amount: 49.5 },
        { desc: 'Travel', qty: 2, rate: 35, amount: 70 },
      ],
      notes: 'Thank you for your business.', createdAt: day, updatedAt: day,
    };
  });
  fs.mkdirSync(data, { recursive: true });
  fs.writeFileSync(path.join(data, 'invoices.json'),
    JSON.stringify({ version: 2, issuers, clients, invoices, documents: [], persons: [], languages: [] }));
  if (pdfs > 0) {
    fs.mkdirSync(path.join(data, 'Invoices'), { recursive: true });
    for (let i = 0; i < pdfs; i++) {
      fs.writeFileSync(path.join(data, 'Invoices', `INV-${i}.pdf`), Buffer.concat([Buffer.from('%PDF-1.7\n'), crypto.randomBytes(100 * 1024)]));
    }
  }
}
