// The playground's state in the page's address: patterns, lines and options
// as JSON, deflated and base64url-coded in the fragment ("#v1=..."), so that
// a link shares them and nothing leaves the browser.
'use strict';

const STATE_PREFIX = '#v1=';

function toBase64Url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

async function throughStream(bytes, stream) {
  const piped = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(piped).arrayBuffer());
}

// The fragment for `state` ({patterns, lines, delimiter, log}).
async function encodeState(state) {
  const json = new TextEncoder().encode(JSON.stringify(state));
  return STATE_PREFIX + toBase64Url(await throughStream(json, new CompressionStream('deflate-raw')));
}

// The state a fragment holds, or null when it holds none (or a damaged one).
async function decodeState(fragment) {
  if (!fragment.startsWith(STATE_PREFIX)) return null;
  try {
    const bytes = await throughStream(fromBase64Url(fragment.slice(STATE_PREFIX.length)),
      new DecompressionStream('deflate-raw'));
    const state = JSON.parse(new TextDecoder().decode(bytes));
    if (typeof state.patterns !== 'string' || typeof state.lines !== 'string') return null;
    return state;
  } catch (error) {
    return null;
  }
}
