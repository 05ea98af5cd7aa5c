// Shows that page scripts load from the embedded set, and whether the bridge is there.
document.getElementById('status').textContent =
  typeof window.__LEDGERWICK__ === 'object' ? 'The bridge is here.' : 'No bridge.';
