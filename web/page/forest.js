// Draws the forest (vizad-match --dump's JSON) as SVG pictures: one framed
// picture a non-empty slot; in each, the trees laid out
// top-down, each node centred over the span its subtree needs. Literals are
// boxes, captures rounded and drawn between the patterns' delimiter; nodes
// that end patterns have a double border and are clickable and reachable
// from the keyboard (Tab, then Enter): `onPick(patternLines)` gets the
// pattern lines of their events.
'use strict';

const SVG_NS = 'http://www.w3.org/2000/svg';
const CHAR_W = 7.2;      // width of a character of the 12px monospace label
const NODE_H = 24;       // height of a node
const GAP_X = 12;        // room between neighbouring subtrees
const LEVEL_H = 44;      // distance between two depths
const FRAME_PAD = 10;    // room inside a slot's frame
const TITLE_H = 18;      // the frame's title line

function svg(tag, attributes, parent) {
  const element = document.createElementNS(SVG_NS, tag);
  for (const [name, value] of Object.entries(attributes)) element.setAttribute(name, value);
  if (parent) parent.appendChild(element);
  return element;
}

// A node's label: a literal's text as a JSON string, as the DOT picture
// shows it, a capture's name between the delimiter, as its pattern writes it.
const labelOf = (node, delimiter) =>
  (node.type === 'capture' ? delimiter + node.text + delimiter : JSON.stringify(node.text));

// Width of each subtree: the larger of its node and its children side by
// side; sets each node's label.
function measure(node, delimiter) {
  node.label = labelOf(node, delimiter);
  node.w = Math.max(40, node.label.length * CHAR_W + 14);
  let children = 0;
  for (const child of node.children) children += measure(child, delimiter) + GAP_X;
  node.span = Math.max(node.w, children - GAP_X);
  return node.span;
}

// Places the subtree whose span begins at `left`; returns the deepest level.
function place(node, left, level) {
  node.x = left + node.span / 2;
  node.y = level * LEVEL_H;
  let deepest = level;
  let childrenSpan = -GAP_X;
  for (const child of node.children) childrenSpan += child.span + GAP_X;
  let at = left + (node.span - childrenSpan) / 2;
  for (const child of node.children) {
    deepest = Math.max(deepest, place(child, at, level + 1));
    at += child.span + GAP_X;
  }
  return deepest;
}

function slotTitle(slot) {
  return slot > 32 && slot < 127 ? `slot ${slot} '${String.fromCharCode(slot)}'` : `slot ${slot}`;
}

function drawNode(node, group, eventLines, onPick) {
  for (const child of node.children) {
    svg('line', { x1: node.x, y1: node.y + NODE_H, x2: child.x, y2: child.y, class: 'edge' }, group);
    drawNode(child, group, eventLines, onPick);
  }
  const ends = node.events.length > 0;
  const box = svg('g', { class: `node ${node.type}${ends ? ' ends' : ''}` }, group);
  const rx = node.type === 'capture' ? NODE_H / 2 : 2;
  svg('rect', { x: node.x - node.w / 2, y: node.y, width: node.w, height: NODE_H, rx }, box);
  if (ends) {
    svg('rect', { x: node.x - node.w / 2 + 3, y: node.y + 3, width: node.w - 6, height: NODE_H - 6,
      rx: Math.max(0, rx - 3), class: 'inner' }, box);
    const lines = node.events.map((id) => eventLines.get(id));
    box.dataset.patternLines = lines.join(',');
    box.setAttribute('tabindex', '0');
    box.setAttribute('role', 'button');
    const title = svg('title', {}, box);
    title.textContent = `${node.label} ends pattern line ${lines.join(', ')} (event ${node.events.join(', ')})`;
    box.addEventListener('click', () => onPick(lines));
    box.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      onPick(lines);
    });
  }
  const text = svg('text', { x: node.x, y: node.y + NODE_H / 2 + 4 }, box);
  text.textContent = node.label;
}

// One SVG picture a non-empty slot of `forest`; `events` is [[id, line,
// pattern], ...]; `delimiter` the patterns' capture delimiter.
function drawForest(forest, events, delimiter, onPick) {
  const eventLines = new Map(events.map(([id, line]) => [id, line]));
  const pictures = [];
  for (const { slot, nodes } of forest.slots || []) {
    let left = FRAME_PAD;
    let deepest = 0;
    for (const root of nodes) {
      measure(root, delimiter);
      deepest = Math.max(deepest, place(root, left, 0));
      left += root.span + GAP_X;
    }
    const frameW = left - GAP_X + FRAME_PAD;
    const frameH = TITLE_H + (deepest + 1) * LEVEL_H - (LEVEL_H - NODE_H) + 2 * FRAME_PAD;
    const picture = svg('svg', { class: 'forest', width: Math.ceil(frameW + 1), height: Math.ceil(frameH + 1) });
    picture.dataset.slot = slot;
    const frame = svg('g', { transform: 'translate(0.5 0.5)' }, picture);
    svg('rect', { x: 0, y: 0, width: frameW, height: frameH, rx: 6, class: 'frame' }, frame);
    svg('text', { x: FRAME_PAD, y: 14, class: 'title' }, frame).textContent = slotTitle(slot);
    const trees = svg('g', { transform: `translate(0 ${TITLE_H + FRAME_PAD})` }, frame);
    for (const root of nodes) drawNode(root, trees, eventLines, onPick);
    pictures.push(picture);
  }
  return pictures;
}
