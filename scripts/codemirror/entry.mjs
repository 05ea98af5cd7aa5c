// The editor library's pieces the page uses, gathered into the one global `CM` by
// scripts/vendor-codemirror; the page's own glue (invoice-code.js) follows it in the same file.
export * from '@codemirror/state';
export * from '@codemirror/view';
export * from '@codemirror/commands';
export * from '@codemirror/language';
export * from '@codemirror/autocomplete';
export * from '@codemirror/lint';
export * from '@codemirror/search';
export { html } from '@codemirror/lang-html';
export { css } from '@codemirror/lang-css';
export { json, jsonParseLinter } from '@codemirror/lang-json';
export { tags } from '@lezer/highlight';
