/* ---------- sidebar ---------- */

function sideCount(sec) {
  if (!S.loaded) return null;
  switch (sec) {
    case 'invoices': return S.invoices.filter(inScope).length;
    case 'documents': return S.documents.filter(inScope).length;
    case 'persons': return S.persons.filter(inScope).length;
    case 'clients': return S.clients.length;
    case 'issuers': return S.issuers.length;
    case 'templates': return S.templates.filter((t) => templateKind(t) === 'invoice').length;
    case 'doctypes': return S.templates.filter((t) => templateKind(t) === 'document').length;
    case 'media': {
      const m = S.media;
      return m && !m.off && !m.error && Array.isArray(m.images) ? m.images.length : null;
    }
    case 'languages': return S.languages.length + 1;
    case 'people': return Array.isArray(S.people) ? S.people.length : 0;
    default: return null;
  }
}

function brandIssuer() {
  if (S.scope !== 'all') return S.issuers.find((i) => i && i.id === S.scope) || null;
  return S.issuers.length === 1 ? S.issuers[0] : null;
}

function brandMark(iss) {
  const E = engine();
  if (!E || typeof E.markSvg !== 'function') return '';
  let accent = '';
  if (iss) {
    const design = typeof E.template === 'function' ? E.template(iss) : iss.template;
    accent = design && typeof design.accent === 'string' ? design.accent : '';
  }
  return /^#[0-9a-fA-F]{6}$/.test(accent) ? E.markSvg(24, accent) : E.markSvg(24);
}

function renderSide() {
  document.body.classList.toggle('compact', folded);

  const iss = brandIssuer();
  setHtml($('brand-mark'), brandMark(iss));
  setHtml($('brand-co'), esc(iss ? partyName(iss) : ''));

  const several = S.issuers.length > 1;
  $('scope-wrap').classList.toggle('hidden', !several);
  if (several) {
    const sorted = S.issuers.filter((i) => i && typeof i === 'object')
      .slice().sort((a, b) => partyName(a).localeCompare(partyName(b)));
    setHtml($('scope'), `<option value="all">All issuers</option>` + sorted.map((i) =>
      `<option value="${esc(i.id)}">${esc(partyName(i))}</option>`).join(''));
    $('scope').value = S.scope;
  }

  const here = navOf(S.view);
  const entry = (sec, label) => {
    const n = sideCount(sec);
    const cur = S.view === sec;
    const inside = !cur && here === sec;
    return `<a class="nav-item${cur ? ' current' : ''}${inside ? ' inside' : ''}" href="#${sec}" data-sec="${sec}" title="${esc(label)}"` +
      `${cur ? ' aria-current="page"' : ''}>${icon(sec)}<span class="nav-label">${esc(label)}</span>` +
      `${n == null ? '' : `<span class="nav-count">${n}</span>`}</a>`;
  };
  const admin = adminNow();
  const groups = SIDE_GROUPS.map(([head, items], gi) => {
    const shown = items.filter(([sec]) => (sec !== 'people' && sec !== 'activity') || admin);
    let html = shown.map(([sec, label]) => entry(sec, label)).join('');
    if (gi === SIDE_GROUPS.length - 1 && bridge) {
      html += `<button type="button" class="nav-item" data-act="data" title="The data folder, its protection, export and import">${icon('folder')}<span class="nav-label">Data</span></button>`;
    }
    return `<div class="nav-group" role="group" aria-label="${esc(head)}"><div class="nav-head">${esc(head)}</div>${html}</div>`;
  }).join('');
  setHtml($('nav'), groups);

  let foot = '';
  const person = vaultOn() ? me() : null;
  if (person) {
    const name = partyName(person);
    foot += `<button type="button" class="nav-item" data-act="data" title="${esc(`Signed in as ${name}: your password, the data folder and its protection`)}">${icon('user')}<span class="nav-label">${esc(name)}</span></button>`;
    foot += `<button type="button" class="nav-item" data-act="lock" title="Lock: sign in again to continue">${icon('lock')}<span class="nav-label">Lock</span></button>`;
  }
  const next = THEMES[(THEMES.indexOf(theme) + 1) % THEMES.length];
  foot += `<button type="button" class="nav-item" data-act="theme" title="${esc(`Theme: ${THEME_LABEL.get(theme)}. Click for ${THEME_LABEL.get(next)}.`)}">${icon(theme)}<span class="nav-label">${esc(THEME_LABEL.get(theme))}</span></button>`;
  foot += `<button type="button" class="nav-item" data-act="side-toggle" aria-pressed="${folded}" title="${folded ? 'Show labels' : 'Collapse the sidebar'}">${icon(folded ? 'expand' : 'collapse')}<span class="nav-label">Collapse</span></button>`;
  setHtml($('side-foot'), foot);

  if (PLUG.applyRights) PLUG.applyRights($('side'));
  renderTabs();
}

