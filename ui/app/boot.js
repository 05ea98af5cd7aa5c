/* ---------- before start ---------- */

S.scope = lsGet('ledgerwick.scope') || 'all';
{
  const h = hashText();
  const v = h === 'company' ? 'issuers' : h;
  if (VIEW_SET.has(v) && v !== 'edit' && v !== 'issuer') S.view = v;
}
theme = readTheme();
if (theme !== 'system') setTheme(theme, false);
render();
start().catch((e) => {
  // Whatever broke the start, the page stays usable in memory and says why.
  S.loadError = errText(e);
  S.memory = true;
  S.local = null;
  S.dl = null;
  S.loaded = true;
  render();
});
