#include "host/bridge_script.h"

#include "host/ipc_request.h"

namespace lw {

namespace {

// The page's side of the bridge. The object is frozen and defined non-writable, so nothing
// the page loads later can swap its functions; the token lives only in this closure.
//
//   invoke(cmd, argsOrBytes, {headers})  -> Promise of the answer: JSON value, text, or an
//       ArrayBuffer for a bytes answer; rejects with the command's sentence itself (a string).
//       An ArrayBuffer or typed array travels as a raw body (an import's zip larger than a
//       piece in pieces, one request each); anything else as JSON.
//   convertFileSrc(path, scheme)         -> "<scheme>://localhost/<path, URI-encoded>"
//   window.current()                     -> the main window:
//       onCloseRequested(handler)        -> Promise of a function that removes the handler.
//           handler(event) runs on each close request; event.preventDefault() holds the
//           window open (the page then closes it with destroy()). The native side waits
//           about two seconds for handlers to decide, then closes anyway.
//       setTheme("light" | "dark" | null) -> Promise; null follows the system's look.
//       destroy()                        -> Promise; closes the window without asking.
constexpr std::string_view kScript = R"JS((() => {
  'use strict';
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, '__LEDGERWICK__')) return;
  const token = '@TOKEN@';
  const origin = 'app://localhost';
  const nativeFetch = window.fetch.bind(window);
  const toTag = Object.prototype.toString;
  const isBytes = (v) => v instanceof ArrayBuffer || ArrayBuffer.isView(v) ||
    toTag.call(v) === '[object ArrayBuffer]';

  async function post(path, kind, body, extraHeaders) {
    const headers = new Headers(extraHeaders || undefined);
    headers.set('x-ipc-body', kind);
    headers.set('x-ipc-token', token);
    let res;
    try {
      res = await nativeFetch(origin + path, {
        method: 'POST', headers, body, cache: 'no-store', credentials: 'omit',
      });
    } catch (e) {
      throw 'Ledgerwick did not answer: ' + String((e && e.message) || e);
    }
    if (!res.ok) throw await res.text();
    if (res.headers.get('x-ipc-reply') === 'bytes') return await res.arrayBuffer();
    const text = await res.text();
    return text === '' ? null : JSON.parse(text);
  }

  // The native side stops reading a body past its command's ceiling; refusing here as well
  // keeps a huge body from being copied into the native process at all.
  const ceilings = @CEILINGS@;
  function tooLarge(cmd, body) {
    const [limit, sentence] = Object.prototype.hasOwnProperty.call(ceilings, cmd)
      ? ceilings[cmd] : ceilings[''];
    if (typeof body !== 'string') return body.byteLength > limit ? sentence : null;
    // UTF-8 takes at most three bytes per UTF-16 unit; count exactly only near the limit.
    if (body.length * 3 <= limit) return null;
    return new Blob([body]).size > limit ? sentence : null;
  }

  // A large body of these commands goes in pieces, one request each, so neither process
  // ever copies more than a piece of it at once (an import's zip may be gigabytes).
  const [piecedCommands, pieceBytes] = @PIECES@;
  async function postInPieces(path, bytes, extraHeaders) {
    const all = bytes instanceof ArrayBuffer || !ArrayBuffer.isView(bytes)
      ? new Uint8Array(bytes) : new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const upload = crypto.randomUUID();
    let answer = null;
    for (let index = 0, at = 0; at < all.byteLength; index++, at += pieceBytes) {
      const last = at + pieceBytes >= all.byteLength;
      const headers = new Headers(last ? extraHeaders || undefined : undefined);
      headers.set('x-ipc-upload', upload);
      headers.set('x-ipc-part', last ? index + ' last' : String(index));
      answer = await post(path, 'raw', all.subarray(at, at + pieceBytes), headers);
    }
    return answer;
  }

  async function invoke(cmd, argsOrBytes, options) {
    const raw = isBytes(argsOrBytes);
    const body = raw ? argsOrBytes : JSON.stringify(argsOrBytes === undefined ? {} : argsOrBytes);
    const refused = tooLarge(String(cmd), body);
    if (refused) throw refused;
    const path = '/__ipc/' + encodeURIComponent(String(cmd));
    if (raw && body.byteLength > pieceBytes && piecedCommands.includes(String(cmd))) {
      return postInPieces(path, body, options && options.headers);
    }
    return post(path, raw ? 'raw' : 'json', body, options && options.headers);
  }

  function convertFileSrc(path, scheme) {
    return String(scheme === undefined ? 'asset' : scheme) + '://localhost/' +
      encodeURIComponent(String(path));
  }

  const closeHandlers = new Set();
  const mainWindow = Object.freeze({
    label: 'main',
    onCloseRequested(handler) {
      const entry = { handler };
      closeHandlers.add(entry);
      return Promise.resolve(() => { closeHandlers.delete(entry); });
    },
    setTheme(theme) {
      return post('/__window/theme', 'json', JSON.stringify({ theme: theme == null ? null : theme }));
    },
    destroy() {
      return post('/__window/destroy', 'json', '{}');
    },
  });

  // Asked by the native side on a close request: resolves true when the window may close,
  // false as soon as a handler holds it.
  function closeRequested() {
    return new Promise((resolve) => {
      let held = false;
      const event = Object.freeze({
        preventDefault() { if (!held) { held = true; resolve(false); } },
        isPreventDefault() { return held; },
      });
      (async () => {
        for (const { handler } of [...closeHandlers]) {
          try { await handler(event); } catch (e) { console.error(e); }
          if (held) return;
        }
        resolve(true);
      })();
    });
  }

  const bridge = Object.freeze({
    invoke,
    convertFileSrc,
    window: Object.freeze({ current: () => mainWindow }),
    __closeRequested: closeRequested,
  });
  Object.defineProperty(window, '__LEDGERWICK__', {
    value: bridge, writable: false, enumerable: false, configurable: false,
  });
})();
)JS";

// {"<command>": [bytes, sentence], ..., "": [the ceiling of every other command]}.
std::string ceilings_json() {
  Json ceilings = Json::object();
  for (const CommandCeiling& ceiling : command_body_ceilings()) {
    ceilings[std::string(ceiling.command)] = Json::array({ceiling.bytes, ceiling.too_large});
  }
  ceilings[""] = Json::array({kMaxBodyBytes, kTooLargeSentence});
  return ceilings.dump();
}

// [[the commands whose large bodies go in pieces], the piece size].
std::string pieces_json() {
  Json commands = Json::array();
  for (std::string_view command : commands_kept_on_disk()) commands.push_back(command);
  return Json::array({commands, kBodyPieceBytes}).dump();
}

}  // namespace

std::string bridge_script(std::string_view token) {
  std::string script(kScript);
  const std::string_view marker = "@TOKEN@";
  script.replace(script.find(marker), marker.size(), token);
  const std::string_view ceilings = "@CEILINGS@";
  script.replace(script.find(ceilings), ceilings.size(), ceilings_json());
  const std::string_view pieces = "@PIECES@";
  script.replace(script.find(pieces), pieces.size(), pieces_json());
  return script;
}

}  // namespace lw
