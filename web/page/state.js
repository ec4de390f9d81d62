// The playground's state in the page's address: patterns, lines and options
// as JSON, deflated and base64url-coded in the fragment ("#v1=..."), so that
// a link shares them and nothing leaves the browser. The explained line and
// pattern follow in the clear ("#v1=...&line=3&pattern=2"), so that choosing
// another line does not deflate the boxes again. The same JSON, undeflated,
// is the state file the page saves when a link would be too long to open.
// Loaded by the page and by its worker, which makes the fragments.
'use strict';

const STATE_PREFIX = '#v1=';
// The longest address Chromium opens (2 MB); a longer link would be copied
// and then fail to open.
const LONGEST_LINK = 2 * 1024 * 1024;

function toBase64Url(bytes) {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64Url(text) {
  return bytesOfBytesText(atob(text.replace(/-/g, '+').replace(/_/g, '/')));
}

async function throughStream(bytes, stream) {
  const piped = new Blob([bytes]).stream().pipeThrough(stream);
  return new Uint8Array(await new Response(piped).arrayBuffer());
}

// A line number, or 0 for none.
const lineNumber = (value) => (Number.isSafeInteger(value) && value > 0 ? value : 0);

// The state an object holds ({patterns, lines, delimiter, log, comments},
// with line and pattern for the explanation), checked field by field;
// throws an Error that says what is wrong.
function checkedState(object) {
  if (!object || typeof object.patterns !== 'string' || typeof object.lines !== 'string') {
    throw new Error('it holds no patterns and lines');
  }
  const delimiter = object.delimiter === undefined ? '#' : object.delimiter;
  if (typeof delimiter !== 'string') throw new Error('its delimiter is not a text');
  return { patterns: object.patterns, lines: object.lines, delimiter, log: !!object.log,
    comments: !!object.comments, line: lineNumber(object.line), pattern: lineNumber(object.pattern) };
}

// The fragment for the boxes and options of `state` ({patterns, lines,
// delimiter, log, comments}), without the explained line.
async function encodeState(state) {
  const { patterns, lines, delimiter, log, comments } = state;
  const json = new TextEncoder().encode(JSON.stringify({ patterns, lines, delimiter, log, comments }));
  return STATE_PREFIX + toBase64Url(await throughStream(json, new CompressionStream('deflate-raw')));
}

// The part of the fragment that names the explained line and pattern.
function explainedSuffix(line, pattern) {
  return line > 0 ? `&line=${line}` + (pattern > 0 ? `&pattern=${pattern}` : '') : '';
}

// What a fragment holds: null for none (an empty one), {state} for a
// playground's, {damaged: why} for one that cannot be read.
async function decodeState(fragment) {
  if (fragment === '' || fragment === '#') return null;
  if (!fragment.startsWith(STATE_PREFIX)) return { damaged: 'it is not a playground link' };
  const [blob, ...fields] = fragment.slice(STATE_PREFIX.length).split('&');
  let object;
  try {
    const bytes = await throughStream(fromBase64Url(blob), new DecompressionStream('deflate-raw'));
    object = JSON.parse(new TextDecoder().decode(bytes));
  } catch (error) {
    return { damaged: 'it is cut short or altered' };
  }
  try {
    const state = checkedState(object);
    for (const field of fields) {
      const [name, value] = field.split('=');
      if (name === 'line' || name === 'pattern') state[name] = lineNumber(Number(value));
    }
    return { state };
  } catch (error) {
    return { damaged: error.message };
  }
}
