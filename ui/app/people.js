/* ----- people: the persons documents are about, kept per issuer ----- */

let personDlgRun = 0;

function personRecordOf(id) { const key = String(id ?? ''); return key ? S.persons.find((p) => p && p.id === key) || null : null; }

function viewPersons() {
  const head = pageHead('People', '', '<button type="button" class="btn primary" data-act="pers-new">Add person</button>');
  if (!S.loaded) return head + notes() + loadingCard();
  const list = inScope(S.persons);
  if (!list.length) {
    return head + notes() + '<div class="card empty"><h2>No people yet</h2><p>Employees and other persons your documents are about: a confirmation of employment, an authorization, an agreement with a person. Their details fill in the documents.</p>' +
      '<button type="button" class="btn primary" data-act="pers-new">Add person</button></div>';
  }
  const q = S.prq || '';
  const bar = `<div class="list-bar"><input type="search" id="pr-search" class="search" autocomplete="off" placeholder="Search people" aria-label="Search people" value="${esc(q)}"></div>`;
  const rows = IE.personRows(list, q);
  if (!rows.length) return head + notes() + bar + `<div class="card empty">${esc(`No one matches \u201c${q.trim()}\u201d`)}</div>`;
  const showIssuer = multi();
  const draw = (p) => {
    const id = esc(p.id);
    const name = partyName(p);
    const n = IE.personDocCount(p.id, S.documents);
    return `<tr><td><strong>${esc(name || 'No name')}</strong>${p.position ? `<div class="muted">${esc(p.position)}</div>` : ''}${p.email ? `<div class="muted">${esc(p.email)}</div>` : ''}</td>` +
      `<td>${esc(p.idNo || '\u2014')}</td><td>${esc(IE.addressLines(p).join(', '))}</td>` +
      `${showIssuer ? `<td>${esc(partyName(issuerOf(p.issuerId)))}</td>` : ''}<td class="amt">${n}</td><td class="row-acts">` +
      `<button type="button" class="btn small" data-act="pers-doc" data-id="${id}" title="${esc(`A document about ${name}: a confirmation, an authorization\u2026`)}">New document</button>` +
      `<button type="button" class="btn small" data-act="pers-edit" data-id="${id}">Edit</button>` +
      `<button type="button" class="btn small danger" data-act="pers-del" data-id="${id}">Delete</button></td></tr>`;
  };
  const body = windowedBody('persons', rows, draw, (p) => p.id, showIssuer ? 6 : 5);
  return head + notes() + bar + '<div class="card table-card"><table class="list"><thead><tr><th>Person</th><th>Personal no.</th><th>Address</th>' +
    `${showIssuer ? '<th>Issuer</th>' : ''}<th class="amt">Documents</th><th><span class="sr">Actions</span></th></tr></thead>${body}</table></div>`;
}

// The person's texts in each installed language (persons start no documents, so no start language).
function personLangs(p) {
  const installed = IE.packs();
  if (!installed.length) return '';
  let html = '<section class="form-sec"><h3>Languages <span class="muted sec-hint">for documents in other languages; empty fields use the details above</span></h3>';
  for (const pk of installed) {
    html += `<h4>In ${esc(pk.name || pk.code)}</h4><div class="fld-grid">`;
    for (const k of ['name', 'city', 'street', 'region', 'country']) {
      html += fieldFor('pf', p, `i18n.${pk.code}.${k}`, I18N_LABEL.get(k) || k, { placeholder: String(atPath(p, k) ?? ''), rows: k === 'street' ? 2 : 0 });
    }
    html += '</div>';
  }
  return html + '</section>';
}

function personForm(x) {
  const p = S.pfdraft;
  const pf = (path, label, opts) => fieldFor('pf', p, path, label, opts);
  let issuer = '';
  if (!x && multi()) {
    const opts = sortedIssuers().map((i) => `<option value="${esc(i.id)}"${i.id === p.issuerId ? ' selected' : ''}>${esc(issuerLabel(i))}</option>`).join('');
    issuer = `<label class="fld"><span class="fld-label">${ico('building-2', 'fld-ico')}Issuer</span><select data-pf="issuerId">${opts}</select>` +
      '<span class="fld-hint">whose people they are</span></label>';
  }
  return `<form method="dialog" class="dlg-form person-form" data-person-form><h2>${esc(x ? `Edit ${partyName(x) || 'person'}` : 'Add a person')}</h2>` +
    '<p>The persons documents are about: employees, people you authorize, the other side of an agreement. Kept with the issuer; their details fill in the documents.</p>' +
    `<section class="form-sec"><h3>Person</h3>${issuer}${pf('name', 'Full name', { required: true, placeholder: 'Name and surname' })}` +
    `<div class="fld-grid">${pf('position', 'Position', { placeholder: 'e.g. Software developer' })}` +
    `${pf('idNo', 'Personal number', { placeholder: 'e.g. a national ID number, as printed' })}</div></section>` +
    `<section class="form-sec"><h3>Address</h3>${addressFields('pf', p)}</section>` +
    `<section class="form-sec"><h3>Other identifiers <span class="muted sec-hint">printed where a document asks for them</span></h3>${idFields('pf', p, 'pid-add', 'pid-del')}</section>` +
    personLangs(p) +
    `<section class="form-sec"><h3>Contact <span class="muted sec-hint">not printed</span></h3><div class="fld-grid">${pf('email', 'Email', { type: 'email' })}${pf('phone', 'Phone')}</div>` +
    `${pf('notes', 'Internal notes', { rows: 3 })}</section>` +
    '<div class="dlg-actions"><button type="button" class="btn" data-act="dlg-cancel">Cancel</button><button type="submit" class="btn primary" value="save">Save person</button></div></form>';
}

// The issuer a new person starts with: the given one, else the scoped one, else the first by name.
function personIssuer(issuerId) {
  if (issuerOf(issuerId)) return String(issuerId);
  if (S.scope !== 'all' && issuerOf(S.scope)) return S.scope;
  const first = sortedIssuers()[0];
  return first ? String(first.id) : '';
}

// The person form (x null adds a person); resolves the saved person's id, or null.
function personEditDialog(x, issuerId) {
  const run = ++personDlgRun;
  S.pfdraft = IE.normPerson(clone(x || { issuerId: personIssuer(issuerId) }));
  openDialog(personForm(x), 'wide');
  const dlg = $('dlg');
  const first = dlg.querySelector('[data-pf="name"]');
  if (first) first.focus();
  return new Promise((resolve) => {
    const onClose = async () => {
      dlg.removeEventListener('close', onClose);
      const draft = S.pfdraft;
      if (run !== personDlgRun) { resolve(null); return; }
      S.pfdraft = null;
      if (dlg.returnValue !== 'save' || !draft) { resolve(null); return; }
      const rec = IE.tidyPerson(draft);
      if (!rec) { resolve(null); return; }
      if (!rec.issuerId) {
        toast('Add an issuer first: people belong to an issuer.');
        resolve(null);
        return;
      }
      try {
        const id = await put('persons', rec.id, rec);
        savedNote(`${rec.name} saved.`);
        resolve(id);
      } catch (e) {
        saveError(e);
        resolve(null);
      }
      render();
    };
    dlg.addEventListener('close', onClose);
  });
}

function personInput(el) {
  if (!S.pfdraft || !el.dataset.pf) return false;
  setPath(S.pfdraft, el.dataset.pf, el.value);
  return true;
}

function personIdsRedraw(focusLast) {
  const box = $('pf-ids');
  if (!box || !S.pfdraft) return;
  box.innerHTML = idRows('pf', S.pfdraft, 'pid-del');
  if (focusLast) {
    const labels = box.querySelectorAll('[data-pf$=".label"]');
    if (labels.length) labels[labels.length - 1].focus();
  }
}

function personIdAdd() {
  if (!S.pfdraft) return;
  if (!Array.isArray(S.pfdraft.ids)) S.pfdraft.ids = [];
  S.pfdraft.ids.push({ label: '', value: '' });
  personIdsRedraw(true);
}

function personIdDel(i) {
  if (!S.pfdraft || !Array.isArray(S.pfdraft.ids)) return;
  S.pfdraft.ids.splice(Number(i), 1);
  personIdsRedraw(false);
}

async function deletePerson(id) {
  const p = personRecordOf(id);
  if (!p) return;
  const name = partyName(p);
  const n = IE.personDocCount(p.id, S.documents);
  const yes = await ask(`Delete ${name || 'this person'}?`, IE.deletePersonText(name, n), 'Delete person', true);
  if (!yes) return;
  try {
    await del('persons', p.id);
    savedNote('Deleted.');
  } catch (e) {
    saveError(e);
  }
  render();
}

// A new document about a person: the chosen type, on the person's issuer, the person in its first person field.
async function personDoc(id) {
  const p = personRecordOf(id);
  if (!p) return;
  const c = await chooseDocType();
  if (!c) return;
  const ctx = docCtx(true);
  const t = IE.docTypeById(ctx, c.id);
  if (!t) return;
  if (multi() && issuerOf(p.issuerId)) setScope(p.issuerId);
  const f = IE.typeIn(ctx, t, '').fields.find((x) => x.type === 'person');
  const preset = f ? { [f.id]: { kind: 'person', ref: p.id, snap: IE.personSnapshot(p) } } : null;
  startDoc(c.id, preset, c.lang);
}

for (const [name, run] of [
  ['pers-new', () => personEditDialog(null)],
  ['pers-edit', (el) => { const p = personRecordOf(el.dataset.id); if (p) personEditDialog(p); }],
  ['pers-del', (el) => deletePerson(el.dataset.id)],
  ['pers-doc', (el) => personDoc(el.dataset.id)],
  ['pid-add', () => personIdAdd()],
  ['pid-del', (el) => personIdDel(el.dataset.i)],
]) ACTS.set(name, run);

INPUT_ROUTES.set('person', (el) => !!el.closest('[data-person-form]') && personInput(el));
