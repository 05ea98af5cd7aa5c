/* ---------- keyboard shortcuts ---------- */

// What the studio adds: its popover, template draft, list stepping and title editing.
const KEYS = { closePopover: null, saveTemplate: null, stepTemplate: null, editTitle: null };

function dialogOpen() { return !!document.querySelector('dialog[open]'); }

const NOT_TEXT = new Set(['button', 'submit', 'reset', 'checkbox', 'radio', 'range', 'color', 'file', 'image', 'hidden']);

// Fields where typing and the web view's own text menu belong.
function isTextTarget(el) {
  if (!(el instanceof Element)) return false;
  if (el instanceof HTMLInputElement) return !NOT_TEXT.has(el.type);
  if (el.isContentEditable) return true;
  return !!el.closest('textarea, select, .cm-editor, [contenteditable="true"], [contenteditable=""]');
}

// A shortcut's letter is the character the key types, whatever its place on the keyboard; the
// key's place counts only when WebKitGTK cannot name the key ("Unidentified").
function keyIs(e, letter) {
  if (e.key === 'Unidentified') return e.code === `Key${letter.toUpperCase()}`;
  return e.key.toLowerCase() === letter;
}

document.addEventListener('keydown', (e) => {
  if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) menuByKey = true;
  if (lockShown() || !$('cmenu').hidden || e.defaultPrevented) return;
  const t = e.target instanceof Element ? e.target : null;
  const mod = e.ctrlKey || e.metaKey;

  // A focused list row that opens a record opens it, as a click would.
  if (e.key === 'Enter' && !mod && !e.altKey && t && t.matches('[data-act][data-id]') &&
      !t.matches('button, a, input, select, textarea, summary')) {
    e.preventDefault();
    t.click();
    return;
  }

  if (mod && !e.altKey && S.loaded && !dialogOpen()) {
    // WebKitGTK names Shift+Tab's key "Unidentified"; its code still says Tab.
    const tabKey = e.key === 'Tab' || e.code === 'Tab';
    if (tabKey || e.key === 'PageDown' || e.key === 'PageUp') {
      e.preventDefault();
      stepTab(e.key === 'PageUp' || (tabKey && e.shiftKey) ? -1 : 1);
      return;
    }
    if (keyIs(e, 'w') && !e.shiftKey) {
      e.preventDefault();
      const shown = shownTab();
      if (shown) closeTab(shown);
      return;
    }
  }

  if (S.view !== 'studio' || !S.pv) return;
  if (e.key === 'Escape' && S.pv.mode === 'customise' && S.pv.cz && S.pv.cz.open && KEYS.closePopover) {
    e.preventDefault();
    KEYS.closePopover();
    return;
  }
  if (mod && !e.altKey && keyIs(e, 's') && S.pv.mode === 'code' && draftOf(S.pv.id) && KEYS.saveTemplate) {
    e.preventDefault();
    KEYS.saveTemplate();
    return;
  }
  if ((e.key === 'Enter' || e.key === 'F2') && !mod && t && t.matches('[data-act="tpl-title"]') && KEYS.editTitle) {
    e.preventDefault();
    KEYS.editTitle(t);
    return;
  }
  if ((e.key === 'ArrowLeft' || e.key === 'ArrowRight') && !mod && !e.altKey && S.pv.mode === 'preview' &&
      !S.pv.compare && KEYS.stepTemplate && !(t && (isTextTarget(t) || t.closest('dialog')))) {
    e.preventDefault();
    KEYS.stepTemplate(e.key === 'ArrowLeft' ? -1 : 1);
  }
});

// The shown tab remembers where the window was scrolled.
window.addEventListener('scroll', () => {
  const t = shownTab();
  if (t) t.scroll = window.scrollY;
}, { passive: true });

window.addEventListener('resize', () => {
  closeMenu(false);
  if (S.view === 'studio' && S.pv && S.pv.mode === 'customise' && PLUG.placeCustomise) PLUG.placeCustomise();
});

// No browser autofill of addresses and names in the page's forms.
document.addEventListener('focusin', (e) => {
  const t = e.target;
  const field = (t instanceof HTMLInputElement && !NOT_TEXT.has(t.type) && t.type !== 'password') || t instanceof HTMLTextAreaElement;
  if (field && !t.hasAttribute('autocomplete')) t.setAttribute('autocomplete', 'off');
});

