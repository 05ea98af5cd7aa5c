/* ---------- start ---------- */

async function start() {
  fontsReady = loadPdfLibs().then(loadFonts).then((f) => (S.fonts = f), () => (S.fonts = null));
  builtinsReady = loadBuiltins();
  packsReady = loadReadyPacks();

  if (!bridge) {
    S.memory = true;
    checkScope(false);
    S.templates = await builtinsReady;
    await pdfLibsReady;
    S.loaded = true;
    render();
    return;
  }
  watchClose();
  try {
    const p = await bridge('data_path', {});
    S.dataPath = typeof p === 'string' ? p : '';
  } catch (e) { S.dataPath = ''; }
  await refreshVault();
  const v = S.vault;
  if (v && v.protected === true && v.error) {
    S.loadError = errText(v.error);
    S.memory = true;
    S.templates = await builtinsReady;
    await pdfLibsReady;
    S.loaded = true;
    render();
    return;
  }
  if (v && v.protected === true && !v.me) { showLock('signin'); return; }
  if (v && v.protected === true && v.me.mustChange) { showLock('change'); return; }
  await loadAll();
}

