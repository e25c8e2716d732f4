// SPDX-License-Identifier: LGPL-2.1-or-later
// The page of vessaro-serve: one tile per channel, made and updated from
// /state twice a second. Each tile shows the channel's live MJPEG stream;
// when the channel is not RUNNING, or the server cannot be reached, its state
// is written over the last picture, so a picture never stands still without
// a word.
'use strict';

const REFRESH_MS = 500;
const RETRY_MS = 2000;
// Two figures to a row; the long ones have a row each.
const FIGURES = [
  ['fps', 'Frames per second'],
  ['frame', 'Frame'],
  ['lost', 'Frames lost'],
  ['clients', 'Watching'],
  ['size', 'Picture'],
  ['device', 'Device', 'wide'],
  ['error', 'Last error', 'wide'],
];

const tiles = new Map(); // channel number (from 1) -> tile
let reachable = true;

function element(tag, className, text) {
  const made = document.createElement(tag);
  if (className) made.className = className;
  if (text !== undefined) made.textContent = text;
  return made;
}

function startStream(tile) {
  // A new address each time, so that the browser opens a new stream.
  tile.img.src = `/channel/${tile.channel}/stream.mjpeg?start=${Date.now()}`;
}

function makeTile(channel) {
  const tile = { channel, values: {}, retry: 0 };
  tile.section = element('section', 'tile');
  tile.section.id = `channel-${channel}`;
  const head = element('header', 'tile-head');
  tile.badge = element('span', 'state');
  head.append(element('h2', null, `Channel ${channel}`), tile.badge);
  const picture = element('div', 'picture');
  tile.img = element('img');
  tile.img.alt = `Channel ${channel}`;
  tile.overlay = element('div', 'overlay');
  tile.overlay.hidden = true;
  picture.append(tile.img, tile.overlay);
  const figures = element('dl', 'figures');
  for (const [key, label, wide] of FIGURES) {
    tile.values[key] = element('dd', wide, '–');
    figures.append(element('dt', wide, label), tile.values[key]);
  }
  tile.section.append(head, picture, figures);
  // A stream that fails (the server restarting, too many clients) is opened
  // again a little later.
  tile.img.addEventListener('error', () => {
    clearTimeout(tile.retry);
    tile.retry = setTimeout(() => startStream(tile), RETRY_MS);
  });
  startStream(tile);
  return tile;
}

function dropTile(tile) {
  clearTimeout(tile.retry);
  tile.img.removeAttribute('src');
  tile.section.remove();
}

function showState(tile, state) {
  tile.badge.textContent = state;
  tile.badge.className = `state state-${state.toLowerCase().replace(/ /g, '-')}`;
  tile.overlay.textContent = state;
  tile.overlay.hidden = state === 'RUNNING';
}

function update(tile, channel) {
  showState(tile, channel.state);
  const v = tile.values;
  v.fps.textContent = channel.framesPerSecond.toFixed(1);
  v.frame.textContent = channel.frameNumber >= 0 ? String(channel.frameNumber) : '–';
  v.lost.textContent = String(channel.framesLost);
  v.size.textContent = channel.width > 0 ? `${channel.width} × ${channel.height}` : '–';
  v.device.textContent = channel.device || '–';
  v.error.textContent = channel.lastError !== 0
    ? `${channel.lastErrorText} (code ${channel.lastError})` : 'none';
  v.clients.textContent = String(channel.clients);
}

function render(state) {
  const main = document.getElementById('tiles');
  const served = new Set();
  for (const channel of state.channels) {
    served.add(channel.channel);
    let tile = tiles.get(channel.channel);
    if (!tile) {
      tile = makeTile(channel.channel);
      tiles.set(channel.channel, tile);
      main.append(tile.section);
    }
    update(tile, channel);
  }
  for (const [number, tile] of tiles) {
    if (!served.has(number)) {
      dropTile(tile);
      tiles.delete(number);
    }
  }
  const count = state.channels.length;
  document.getElementById('summary').textContent = count === 0
    ? 'No channel is served: see the server\'s log, mend the settings and send it SIGHUP.'
    : `${count} channel${count === 1 ? '' : 's'} · up ${Math.round(state.uptimeSeconds)} s`;
  document.getElementById('version').textContent = `vessaro-serve ${state.version}`;
}

function unreachable() {
  if (reachable) {
    document.getElementById('summary').textContent =
      `No answer from the server since ${new Date().toLocaleTimeString()}.`;
  }
  reachable = false;
  for (const tile of tiles.values()) showState(tile, 'NO CONNECTION');
}

async function refresh() {
  try {
    const answer = await fetch('/state', { cache: 'no-store' });
    if (!answer.ok) throw new Error(`HTTP ${answer.status}`);
    const state = await answer.json();
    if (!reachable) {
      // The streams broke with the connection: open them again.
      reachable = true;
      for (const tile of tiles.values()) startStream(tile);
    }
    render(state);
  } catch (problem) {
    unreachable();
  } finally {
    setTimeout(refresh, REFRESH_MS);
  }
}

refresh();
