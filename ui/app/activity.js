/* ---------- the Activity page: the log, its chain check, filters and paging ---------- */

const LOG_PAGE = 200;
const LOG_PROBLEMS_SHOWN = 8;
let logLoad = null;

// Reads the activity log (admins only, once the data is loaded), one request at a time; a second
// caller shares the first. An answer that arrives after a lock or someone else's sign-in is dropped.
function loadLog() {
  if (!bridge || !adminNow() || !S.loaded) return Promise.resolve();
  const by = me().id;
  if (logLoad && logLoad.by === by) return logLoad.promise;
  const run = { by };
  const gone = () => lockShown() || !adminNow() || me().id !== by;
  run.promise = (async () => {
    await null;
    try {
      const r = await bridge('vault_log', {});
      if (gone()) return;
      const ok = r && typeof r === 'object';
      S.log = {
        entries: ok && Array.isArray(r.entries) ? r.entries : [],
        problems: ok && Array.isArray(r.problems) ? r.problems.filter((p) => p && typeof p === 'object') : [],
        ok: ok && r.ok === true,
      };
    } catch (e) {
      if (gone() || lockedError(e)) return;
      S.log = { entries: [], problems: [], ok: true, error: errText(e) };
    } finally {
      if (logLoad === run) logLoad = null;
    }
    if (S.view === 'activity' && !lockShown()) render();
  })();
  logLoad = run;
  return run.promise;
}

// When an entry was written, as a local Date, or null when its time is no usable number.
function logTime(e) {
  const t = e && typeof e === 'object' ? e.t : undefined;
  if (typeof t !== 'number' || !Number.isFinite(t)) return null;
  const d = new Date(t * 1000);
  return Number.isNaN(d.getTime()) ? null : d;
}
const pad2 = (n) => String(n).padStart(2, '0');
function logDay(e) { const d = logTime(e); return d ? IE.today(d) : ''; }
function logWhen(e) {
  const d = logTime(e);
  return d ? `${IE.fmtDate(IE.today(d))}, ${pad2(d.getHours())}:${pad2(d.getMinutes())}` : '';
}

function logUser(e) { const u = e && typeof e === 'object' ? e.user : null; return u && typeof u === 'object' && !Array.isArray(u) ? u : {}; }
function logText(v) { return typeof v === 'string' ? v : typeof v === 'number' ? String(v) : ''; }
// The person filter's key of an entry: the user's id, else their name.
function logWhoKey(e) { const u = logUser(e); return logText(u.id) || logText(u.name); }
function logWho(e) { const u = logUser(e); return logText(u.name) || logText(u.id) || 'Someone'; }
function logIssuer(e) {
  const d = e && typeof e === 'object' ? e.detail : null;
  return d && typeof d === 'object' && !Array.isArray(d) ? logText(d.issuer) : '';
}

const LOG_NAMES = {
  template(id) {
    const t = S.templates.find((x) => x && x.id === id);
    return t && t.meta && typeof t.meta.name === 'string' ? t.meta.name : '';
  },
};

function logBold(e) {
  const a = e && typeof e === 'object' ? e.action : '';
  return IE.logKind(e) === 'refused' || a === 'signin.failed' || a === 'keys.replace.failed' || a === 'keys.replace.skipped';
}

function logFiltered() {
  const f = S.logf;
  return f.who !== '' || f.kind !== 'all' || f.from !== '' || f.to !== '' || f.q !== '';
}

// The rows the filters let through, newest first, each with its sentence.
function logRows() {
  const f = S.logf;
  const q = f.q.trim().toLowerCase();
  const out = [];
  const list = S.log.entries;
  for (let i = list.length - 1; i >= 0; i--) {
    const e = list[i];
    if (!IE.logIn(e, f.kind)) continue;
    if (f.who && logWhoKey(e) !== f.who) continue;
    if (f.from || f.to) {
      const day = logDay(e);
      if (!day || (f.from && day < f.from) || (f.to && day > f.to)) continue;
    }
    const what = IE.describeLog(e, LOG_NAMES);
    if (q && ![what, logWho(e), logIssuer(e)].some((s) => s.toLowerCase().includes(q))) continue;
    out.push({ e, what });
  }
  return out;
}

function logVerdict(log) {
  if (log.ok) {
    const n = log.entries.length;
    const first = n ? logDay(log.entries[0]) : '';
    return `<div class="note good log-verdict" role="status">The log is complete: ${n} ${n === 1 ? 'entry' : 'entries'}` +
      `${first ? ` since ${esc(IE.fmtDate(first))}` : ''}, none missing or changed.</div>`;
  }
  const lines = log.problems.slice(0, LOG_PROBLEMS_SHOWN).map((p) => {
    const problem = logText(p.problem);
    const where = problem.startsWith('Entries') ? '' : (logText(p.seq) ? `Entry ${logText(p.seq)}` : `Line ${logText(p.line)}`) + ': ';
    return `<li>${esc(where + problem)}</li>`;
  }).join('');
  const rest = log.problems.length - LOG_PROBLEMS_SHOWN;
  return '<div class="note log-verdict" role="alert"><strong>The log was changed outside the app.</strong> ' +
    'Entries are missing, changed or unreadable, so someone with access to the data folder edited the file. What can still be read is shown below.' +
    `<ul class="log-problems">${lines}</ul>${rest > 0 ? `<p>\u2026and ${rest} more.</p>` : ''}</div>`;
}

function logFilters() {
  const f = S.logf;
  const people = new Map();
  const list = S.log.entries;
  for (let i = list.length - 1; i >= 0; i--) {
    const key = logWhoKey(list[i]);
    if (key && !people.has(key)) people.set(key, logWho(list[i]));
  }
  const opt = (v, label, cur) => `<option value="${esc(v)}"${v === cur ? ' selected' : ''}>${esc(label)}</option>`;
  const who = opt('', 'Everyone', f.who) + [...people].map(([k, label]) => opt(k, label, f.who)).join('');
  const kinds = IE.LOG_KINDS.map((k) => opt(k.id, k.label, f.kind)).join('');
  return '<div class="card log-filters" data-activity-filter>' +
    `<label class="fld"><span class="fld-label">Person</span><select id="log-who">${who}</select></label>` +
    `<label class="fld"><span class="fld-label">What</span><select id="log-kind">${kinds}</select></label>` +
    `<label class="fld"><span class="fld-label">From</span><input type="date" id="log-from" value="${esc(f.from)}"></label>` +
    `<label class="fld"><span class="fld-label">To</span><input type="date" id="log-to" value="${esc(f.to)}"></label>` +
    `<label class="fld log-q"><span class="fld-label">Search</span><input type="search" id="log-q" placeholder="Search: invoice number, client, person" value="${esc(f.q)}"></label>` +
    `${logFiltered() ? '<button type="button" class="btn" data-act="log-clear">Clear</button>' : ''}</div>`;
}

function viewActivity() {
  const head = pageHead('Activity', '', '<button type="button" class="btn" data-act="log-refresh">Refresh</button>');
  const log = S.log;
  if (!log) return head + loadingCard();
  if (log.error) return head + `<div class="card empty">${esc(`The activity log could not be read: ${log.error}`)}</div>`;
  const rows = logRows();
  let body;
  if (!rows.length) {
    body = `<div class="card empty">${log.entries.length ? 'Nothing matches these filters.' : 'Nothing has been recorded yet.'}</div>`;
  } else {
    const shown = rows.slice(0, S.logN);
    body = '<div class="card table-card"><table class="list log-list"><thead><tr><th>When</th><th>Who</th><th>What</th></tr></thead><tbody>' +
      shown.map(({ e, what }) => {
        const issuer = logIssuer(e);
        const text = logBold(e) ? `<strong>${esc(what)}</strong>` : esc(what);
        return `<tr><td class="log-when">${esc(logWhen(e))}</td><td>${esc(logWho(e))}</td><td>${text}${issuer ? ` <span class="muted">\u00b7 ${esc(issuer)}</span>` : ''}</td></tr>`;
      }).join('') + '</tbody></table></div>';
    if (rows.length > shown.length) {
      body += `<div class="log-more"><button type="button" class="btn" data-act="log-more">Show more</button>` +
        `<span class="muted">${shown.length} of ${rows.length} shown</span></div>`;
    }
  }
  return head + logVerdict(log) + logFilters() + body;
}

const LOG_FILTER_FIELDS = new Map([['log-who', 'who'], ['log-kind', 'kind'], ['log-from', 'from'], ['log-to', 'to']]);

// A change of one of the Activity filters: the first page of rows again.
function activityFilterChange(el) {
  const key = LOG_FILTER_FIELDS.get(el.id);
  if (!key || S.view !== 'activity') return false;
  S.logf[key] = key === 'kind' && !IE.LOG_KINDS.some((k) => k.id === el.value) ? 'all' : String(el.value ?? '');
  S.logN = LOG_PAGE;
  render();
  return true;
}

for (const [name, run] of [
  ['log-refresh', () => { S.log = null; render(); }],
  ['log-more', () => { S.logN += LOG_PAGE; render(); }],
  ['log-clear', () => { S.logf = { who: '', kind: 'all', from: '', to: '', q: '' }; S.logN = LOG_PAGE; render(); }],
]) ACTS.set(name, run);
CHANGE_ROUTES.set('activity-filter', activityFilterChange);
PLUG.loadLog = loadLog;
