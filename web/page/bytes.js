// How the playground's boxes hold bytes, for the page and its worker alike.
// The game's chat is 8-bit: each byte is the character of the same code
// (Latin-1), and any character above U+00FF typed into a box goes to the
// matcher as its UTF-8 bytes.
//
// A text box turns every CR into a line break, which would split lines that
// vizad-match reads whole: it cuts lines at "\n" only, dropping one "\r" just
// before it. So a file's bytes go into a box with that one CR dropped and
// every other CR shown as "↵" (U+21B5), and back out with the ↵ as CR:
//
//   file "a\rb\n"   box "a↵b\n"   matcher's line "a\rb"
//   file "c\r\r\n"  box "c↵\n"    matcher's line "c\r"   (out as "c\r\r\n")
//   file "d\r\n"    box "d\n"     matcher's line "d"
'use strict';

const CR_SHOWN = '\u21b5';

// A text of bytes (characters U+0000..U+00FF) as a box holds it.
function boxTextOf(bytesText) {
  return bytesText.replace(/\r\n/g, '\n').replace(/\r/g, CR_SHOWN);
}

// A file's bytes as a text of bytes, one character a byte.
function bytesTextOf(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return text;
}

// A text of bytes back as its bytes: the inverse of bytesTextOf.
function bytesOfBytesText(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// A box's text as the bytes the matcher gets, read into the same lines.
function bytesOfBox(text) {
  const bytes = new Uint8Array(text.length);
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c > 0xff) return bytesOfBoxSlow(text, bytes.subarray(0, n), i);
    bytes[n++] = c;
  }
  return bytes;
}

// The rest of bytesOfBox from `from` on, once a character above U+00FF
// turns up: ↵ and UTF-8.
function bytesOfBoxSlow(text, head, from) {
  const tail = [];
  const encoder = new TextEncoder();
  for (const ch of text.slice(from)) {
    const c = ch.codePointAt(0);
    if (ch === CR_SHOWN) tail.push(0x0d);
    else if (c === 0x0a && tail[tail.length - 1] === 0x0d) tail.push(0x0d, 0x0a);  // the CR the reader drops
    else if (c <= 0xff) tail.push(c);
    else tail.push(...encoder.encode(ch));
  }
  const bytes = new Uint8Array(head.length + tail.length);
  bytes.set(head);
  bytes.set(tail, head.length);
  return bytes;
}
