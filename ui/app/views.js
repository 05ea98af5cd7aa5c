/* ---------- views, sections and themes ---------- */

const VIEWS = ['invoices', 'documents', 'doc', 'clients', 'persons', 'issuers', 'issuer', 'edit',
  'templates', 'doctypes', 'studio', 'media', 'languages', 'language', 'people', 'activity'];
const VIEW_SET = new Set(VIEWS);
const ROUTE_ALIAS = new Map([['company', 'issuers'], ['template', 'studio'], ['preview', 'studio']]);
const SECTION_OF = new Map([['doc', 'documents'], ['issuer', 'issuers'], ['edit', 'invoices'],
  ['studio', 'templates'], ['language', 'languages']]);
const SIDE_GROUPS = [
  ['Work', [['invoices', 'Invoices'], ['documents', 'Documents']]],
  ['Contacts', [['clients', 'Clients'], ['persons', 'People']]],
  ['Design', [['templates', 'Invoice designs'], ['doctypes', 'Document types'], ['media', 'Media']]],
  ['Setup', [['issuers', 'Your companies'], ['languages', 'Languages'], ['people', 'Users'], ['activity', 'Activity']]],
];
const THEMES = ['system', 'light', 'dark'];
const THEME_LABEL = new Map([['system', 'Match system'], ['light', 'Light'], ['dark', 'Dark']]);

// The page's own stroke icons for the sidebar and its footer.
const ICON = new Map([
  ['invoices', '<path d="M6 3h9l4 4v14H6z"/><path d="M15 3v4h4M9 12h7M9 16h5"/>'],
  ['documents', '<path d="M8 7V3h8l4 4v10h-4"/><path d="M4 7h8l4 4v10H4z"/><path d="M7 15h6M7 18h4"/>'],
  ['persons', '<circle cx="12" cy="8" r="4"/><path d="M4 21c0-4 3.6-7 8-7s8 3 8 7"/>'],
  ['clients', '<path d="M3 8h18v12H3z"/><path d="M8 8V5h8v3M3 13h18"/>'],
  ['issuers', '<path d="M4 21V5l8-3v19M12 9h8v12M2 21h20M7 8h2M7 12h2M7 16h2M15 13h2M15 17h2"/>'],
  ['templates', '<path d="M3 3h18v18H3z"/><path d="M3 9h18M9 9v12"/>'],
  ['doctypes', '<path d="M6 3h9l4 4v14H6z"/><path d="M9 9h2M9 13h6M9 17h6"/>'],
  ['languages', '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3c3 3 3 15 0 18M12 3c-3 3-3 15 0 18"/>'],
  ['media', '<path d="M3 5h18v14H3z"/><circle cx="9" cy="10" r="2"/><path d="M21 16l-5-5-9 8"/>'],
  ['folder', '<path d="M3 6h6l2 2h10v11H3z"/>'],
  ['lock', '<path d="M5 11h14v10H5z"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>'],
  ['user', '<circle cx="12" cy="8" r="4"/><path d="M4 21c0-4 4-6 8-6s8 2 8 6"/>'],
  ['shield', '<path d="M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z"/>'],
  ['activity', '<path d="M3 12h4l3-8 4 16 3-8h4"/>'],
  ['people', '<circle cx="9" cy="8" r="3.5"/><path d="M2 20c0-3.5 3-6 7-6s7 2.5 7 6M16 4.5a3.5 3.5 0 0 1 0 7M18 14c2.5.6 4 3 4 6"/>'],
  ['collapse', '<path d="M4 4v16M20 12H9M13 8l-4 4 4 4"/>'],
  ['expand', '<path d="M4 4v16M9 12h11M16 8l4 4-4 4"/>'],
  ['light', '<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4"/>'],
  ['dark', '<path d="M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z"/>'],
  ['system', '<path d="M3 4h18v12H3z"/><path d="M8 20h8M12 16v4"/>'],
]);

// One of the page's own icons as an 18-pixel inline image, or the empty text.
function icon(name) {
  const d = ICON.get(name);
  return d ? `<svg class="sico" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true" focusable="false">${d}</svg>` : '';
}

// A Lucide icon of the forms and editors, or the empty text when the icon set is missing.
function ico(name, cls) {
  return typeof InvoiceIcons === 'object' && InvoiceIcons && typeof InvoiceIcons.svg === 'function' ? InvoiceIcons.svg(name, cls) : '';
}

