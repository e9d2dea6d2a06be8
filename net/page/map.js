// The "Map" panel: track positions from the status, equirectangular without a basemap and Web
// Mercator over the receiver's tiles with one, plus the list of tracks beside it.
"use strict";

const KIND_COLOURS = { 1: "#ff5a4a", 2: "#4fd08a", 3: "#4fb0ff", 4: "#ffd24f" };
const STALENESS = { 1: [30000, 60000], 2: [300000, 600000], 3: [1800000, 3600000], 4: [120000, 600000] };
const PLANE = [[0.00, -1.00], [0.13, -0.70], [0.13, -0.26], [0.98, 0.16], [0.98, 0.38], [0.13, 0.20],
  [0.13, 0.62], [0.48, 0.88], [0.48, 1.02], [0.08, 0.94], [0.00, 0.96]];
const MAX_LAT = 85.05112878;
const TILE_LIMIT = 384;

const map = {
  user: false,
  centreLat: 54,
  centreLon: -2,
  lonSpan: 20,
  selected: "",
  followed: "",
  projection: null,
  hits: [],
  tiles: new Map(),
  inFlight: 0,
  drawCounter: 0,
  drawPending: false,
  drag: null,
  suppressClick: false,
  listKey: "",
  status: null,  // the last status handed to the map
};

function trackOpacity(t) {
  const [fade, drop] = STALENESS[t.kind] || STALENESS[3];
  if (t.ageMs < fade) return 1;
  if (t.ageMs >= drop) return 0;
  return 1 - ((t.ageMs - fade) / (drop - fade)) * 0.7;
}

function kindColour(t) {
  if (t.flags & 1) return "#ff2020";
  return KIND_COLOURS[t.kind] || "#c8d0dc";
}

function wrapLon(lon) {
  let v = ((lon + 180) % 360 + 360) % 360 - 180;
  return v;
}

function clampLat(lat) {
  return Math.max(-85, Math.min(85, lat));
}

function mercatorY(lat) {
  const l = Math.max(-MAX_LAT, Math.min(MAX_LAT, lat)) * Math.PI / 180;
  const s = Math.sin(l);
  return 0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI);
}

function mercatorLat(y) {
  const n = Math.PI * (1 - 2 * y);
  return Math.atan(Math.sinh(n)) * 180 / Math.PI;
}

function currentTracks() {
  if (!map.status || !Array.isArray(map.status.tracks)) return [];
  // a position that is not a number (sent as null) cannot be placed
  return map.status.tracks.filter((t) => typeof t.latDeg === "number" && typeof t.lonDeg === "number");
}

function basemap() {
  const b = map.status && map.status.basemap;
  return b && b.active ? b : null;
}

// Screen position of a point in the current projection.
function project(p, lat, lon) {
  const offset = wrapLon(lon - map.centreLon);
  const x = (offset / map.lonSpan) * p.width + p.width / 2;
  let y;
  if (p.mercator) y = (mercatorY(lat) - mercatorY(map.centreLat)) * p.pixelsPerWorld + p.height / 2;
  else y = ((map.centreLat - lat) / p.latSpan) * p.height + p.height / 2;
  return [x, y];
}

// Geographic point under a screen position.
function unproject(p, x, y) {
  const lon = map.centreLon + ((x - p.width / 2) / p.width) * map.lonSpan;
  let lat;
  if (p.mercator) lat = mercatorLat(mercatorY(map.centreLat) + (y - p.height / 2) / p.pixelsPerWorld);
  else lat = map.centreLat - ((y - p.height / 2) / p.height) * p.latSpan;
  return [lat, lon];
}

// The shortest arc of the circle of longitudes that holds them all: the circle less its largest
// gap, so tracks either side of the antimeridian fit as neighbours. Returns [west, east] with
// east >= west; east may pass 180.
function longitudeArc(lons) {
  const sorted = lons.map(wrapLon).sort((a, b) => a - b);
  const last = sorted.length - 1;
  let west = sorted[0], east = sorted[last];
  let gap = sorted[0] + 360 - sorted[last];  // the gap across the antimeridian wins ties
  for (let i = 1; i <= last; i++) {
    if (sorted[i] - sorted[i - 1] > gap) {
      gap = sorted[i] - sorted[i - 1];
      west = sorted[i];
      east = sorted[i - 1] + 360;
    }
  }
  return [west, east];
}

// Room for the markers and their labels: a Mercator fit keeps positions this far inside the edges.
function fitMarginPx(size, ratio) {
  return Math.min(16 * ratio, size / 4);
}

// The widest view: 360 degrees, or on Web Mercator as wide as the whole (square) world needs to
// show its full height inside the canvas, margins included.
function maxLonSpan(width, height, mercator, ratio) {
  if (!mercator || width <= 0 || height <= 0) return 360;
  return 360 * Math.max(width / (width - 2 * fitMarginPx(width, ratio)),
    width / (height - 2 * fitMarginPx(height, ratio)));
}

function fitView(tracks, width, height, mercator, ratio = 1) {
  let south = Infinity, north = -Infinity;
  for (const t of tracks) {
    south = Math.min(south, t.latDeg);
    north = Math.max(north, t.latDeg);
  }
  const [arcWest, arcEast] = longitudeArc(tracks.map((t) => t.lonDeg));
  const padLat = Math.max(0.5, (north - south) / 4);
  const padLon = Math.max(0.5, (arcEast - arcWest) / 4);
  const west = arcWest - padLon, east = arcEast + padLon;
  map.centreLat = clampLat((south + north) / 2);
  map.centreLon = wrapLon((west + east) / 2);
  let vertical;
  if (mercator) vertical = (mercatorY(south - padLat) - mercatorY(north + padLat)) * 360 * (width / height);
  else vertical = (north - south + 2 * padLat) * (width / height);
  map.lonSpan = Math.min(360, Math.max(0.2, east - west, vertical));
  if (!mercator || width <= 0 || height <= 0) return;
  // On Web Mercator equal latitude steps are not equal pixel steps, and tracks past the
  // projection's limit sit on the world's edge, so the rule above can leave polar tracks off the
  // canvas: centre on the tracks' projected box and widen until each lies inside the canvas. The
  // span above stays the lower bound; it may pass 360 when the world's whole height is needed.
  const top = mercatorY(north), bottom = mercatorY(south);
  map.centreLat = mercatorLat((top + bottom) / 2);
  const forHeight = ((bottom - top) * width * 360) / (height - 2 * fitMarginPx(height, ratio));
  const forWidth = ((arcEast - arcWest) * width) / (width - 2 * fitMarginPx(width, ratio));
  map.lonSpan = Math.min(Math.max(map.lonSpan, forHeight, forWidth), maxLonSpan(width, height, true, ratio));
}

function mapRequestDraw() {
  if (map.drawPending) return;
  map.drawPending = true;
  requestAnimationFrame(() => {
    map.drawPending = false;
    mapDraw();
  });
}

function mapUpdate(status) {
  map.status = status;
  mapDraw();
}

function tileFor(key) {
  let t = map.tiles.get(key);
  if (!t) {
    t = { state: "pending", image: null, used: map.drawCounter, retryAt: 0 };
    map.tiles.set(key, t);
  }
  return t;
}

function fetchTile(key, tile) {
  tile.state = "loading";
  map.inFlight++;
  request("/api/tile/" + key, {}, POLL_TIMEOUT_MS).then(async (r) => {
    if (!r) {
      tile.state = "pending";
      tile.retryAt = performance.now() + 2500;
    } else if (r.status === 200) {
      try {
        tile.image = await createImageBitmap(await r.blob());
        tile.state = "ready";
      } catch (e) {
        tile.state = "missing";
      }
    } else if (r.status === 404) {
      tile.state = "missing";
    } else {
      tile.state = "pending";
      tile.retryAt = performance.now() + 500;
    }
  }).finally(() => {
    map.inFlight--;
  });
}

function drawTiles(g, p, b) {
  const tileSize = b.tileSize || 256;
  let z = Math.round(Math.log2(p.pixelsPerWorld / tileSize));
  z = Math.max(b.minZoom, Math.min(b.maxZoom, z));
  const n = Math.pow(2, z);
  const westLon = map.centreLon - map.lonSpan / 2;
  const eastLon = map.centreLon + map.lonSpan / 2;
  const topY = mercatorY(map.centreLat) - (p.height / 2) / p.pixelsPerWorld;
  const bottomY = mercatorY(map.centreLat) + (p.height / 2) / p.pixelsPerWorld;
  const col0 = Math.floor(((westLon + 180) / 360) * n);
  const col1 = Math.min(col0 + 32, Math.floor(((eastLon + 180) / 360) * n));
  const row0 = Math.max(0, Math.floor(topY * n));
  const row1 = Math.min(n - 1, row0 + 32, Math.floor(bottomY * n));
  const now = performance.now();
  const centreY = mercatorY(map.centreLat);
  let drawn = 0;
  for (let col = col0; col <= col1; col++) {
    const wrapped = ((col % n) + n) % n;
    // x of the column's edges, unwrapped so the world repeats across the antimeridian
    const lonW = (col / n) * 360 - 180;
    const lonE = ((col + 1) / n) * 360 - 180;
    const x0 = Math.round(((lonW - map.centreLon) / map.lonSpan) * p.width + p.width / 2);
    const x1 = Math.round(((lonE - map.centreLon) / map.lonSpan) * p.width + p.width / 2);
    for (let row = row0; row <= row1; row++) {
      const key = z + "/" + wrapped + "/" + row;
      const tile = tileFor(key);
      tile.used = map.drawCounter;
      if (tile.state === "ready") {
        const y0 = Math.round((row / n - centreY) * p.pixelsPerWorld + p.height / 2);
        const y1 = Math.round(((row + 1) / n - centreY) * p.pixelsPerWorld + p.height / 2);
        g.drawImage(tile.image, x0, y0, x1 - x0, y1 - y0);
        drawn++;
      } else if (tile.state === "pending" && tile.retryAt <= now && map.inFlight < 3) {
        fetchTile(key, tile);
      }
    }
  }
  map.drawCounter++;
  if (map.tiles.size > TILE_LIMIT) {
    for (const [key, tile] of map.tiles) {
      if (map.drawCounter - tile.used > 4) {
        if (tile.image && tile.image.close) tile.image.close();
        map.tiles.delete(key);
      }
    }
  }
  return drawn;
}

function drawGraticule(g, p) {
  g.strokeStyle = "#1b212b";
  g.lineWidth = 1;
  g.beginPath();
  for (let i = 1; i < 4; i++) {
    const x = Math.round((p.width * i) / 4) + 0.5;
    const y = Math.round((p.height * i) / 4) + 0.5;
    g.moveTo(x, 0);
    g.lineTo(x, p.height);
    g.moveTo(0, y);
    g.lineTo(p.width, y);
  }
  g.stroke();
  const r = p.ratio;
  g.fillStyle = "#8a93a0";
  g.font = 11 * r + "px sans-serif";
  g.textBaseline = "alphabetic";
  g.textAlign = "left";
  const labels = graticuleLabels(map.centreLat, map.centreLon, map.lonSpan, p.latSpan, p.width, p.height, r,
    (text) => g.measureText(text).width);
  for (const l of labels) g.fillText(l.text, l.x, l.y);
}

// A longitude for reading: wrapped into -180..180, with the east edge of a whole-world view at 180.
function labelLon(lon) {
  const v = wrapLon(lon);
  if (v === -180 && lon > 0) return 180;
  return Math.abs(v) < 0.005 ? 0 : v;  // no "-0.00"
}

// The edge coordinates of the graticule as {text, x, y, w, h} boxes (x, y the baseline's left end),
// in drawing order: north, south, west, east. A label that would overlap one already placed is left
// out, so a narrow canvas never shows two numbers run together.
function graticuleLabels(centreLat, centreLon, lonSpan, latSpan, width, height, ratio, measure) {
  const pad = 4 * ratio, h = 11 * ratio;
  const lat = (v) => (Math.abs(v) < 0.005 ? 0 : v).toFixed(2) + "N";
  const lon = (v) => labelLon(v).toFixed(2) + "E";
  const wanted = [
    { text: lat(centreLat + latSpan / 2), left: true, bottom: pad + h },
    { text: lat(centreLat - latSpan / 2), left: true, bottom: height - 18 * ratio },
    { text: lon(centreLon - lonSpan / 2), left: true, bottom: height - pad },
    { text: lon(centreLon + lonSpan / 2), left: false, bottom: height - pad },
  ];
  const placed = [];
  for (const l of wanted) {
    const w = measure(l.text);
    const box = { text: l.text, x: l.left ? pad : width - pad - w, y: l.bottom, w, h };
    const clash = placed.some((o) => box.x < o.x + o.w + pad && o.x < box.x + box.w + pad &&
      box.y - box.h < o.y && o.y - o.h < box.y);
    if (!clash) placed.push(box);
  }
  return placed;
}

function planePath(g, x, y, scale, courseDeg) {
  g.save();
  g.translate(x, y);
  g.rotate((courseDeg * Math.PI) / 180);
  g.beginPath();
  PLANE.forEach(([px, py], i) => (i === 0 ? g.moveTo(px * scale, py * scale) : g.lineTo(px * scale, py * scale)));
  for (let i = PLANE.length - 2; i >= 1; i--) g.lineTo(-PLANE[i][0] * scale, PLANE[i][1] * scale);
  g.closePath();
  g.restore();
}

function drawMarker(g, p, t, x, y) {
  const colour = kindColour(t);
  const course = typeof t.courseDeg === "number" && isFinite(t.courseDeg) ? t.courseDeg : null;
  const selected = t.id === map.selected;
  const r = p.ratio;
  if (t.kind === 1) {
    if (selected) {
      g.fillStyle = colour;
      g.beginPath();
      g.arc(x, y, 13 * r, 0, Math.PI * 2);
      g.fill();
      planePath(g, x, y, 8 * r, course || 0);
      g.fillStyle = "#10141a";
      g.fill();
    } else {
      planePath(g, x, y, 9 * r, course || 0);
      g.fillStyle = colour;
      g.fill();
      g.strokeStyle = "rgba(0, 0, 0, 0.55)";
      g.lineWidth = r;
      g.stroke();
    }
  } else {
    g.fillStyle = colour;
    g.beginPath();
    g.arc(x, y, 4 * r, 0, Math.PI * 2);
    g.fill();
    if (course !== null) {
      const a = (course * Math.PI) / 180;
      g.strokeStyle = colour;
      g.lineWidth = 1.5 * r;
      g.beginPath();
      g.moveTo(x, y);
      g.lineTo(x + Math.sin(a) * 14 * r, y - Math.cos(a) * 14 * r);
      g.stroke();
    }
    if (selected) {
      g.strokeStyle = colour;
      g.lineWidth = 2 * r;
      g.beginPath();
      g.arc(x, y, 9 * r, 0, Math.PI * 2);
      g.stroke();
    }
  }
  const label = t.label || t.id;
  g.font = 11 * r + "px sans-serif";
  g.textAlign = "left";
  g.textBaseline = "alphabetic";
  const lx = x + (selected ? 16 : 8) * r, ly = y - 6 * r;
  g.lineWidth = 3 * r;
  g.strokeStyle = "rgba(0, 0, 0, 0.7)";
  g.strokeText(label, lx, ly);
  g.fillStyle = "#e6e9ee";
  g.fillText(label, lx, ly);
}

function drawAttribution(g, p, text) {
  const r = p.ratio;
  g.font = 10 * r + "px sans-serif";
  const w = g.measureText(text).width + 8 * r;
  const h = 14 * r;
  g.fillStyle = "rgba(10, 12, 16, 0.75)";
  g.fillRect(p.width - w, p.height - h, w, h);
  g.fillStyle = "#c8d0dc";
  g.textAlign = "right";
  g.textBaseline = "middle";
  g.fillText(text, p.width - 4 * r, p.height - h / 2);
}

function mapDraw() {
  const tracks = currentTracks();
  const panel = $("map-panel");
  if (!tracks.length) {
    show(panel, false);
    map.hits = [];
    map.projection = null;
    map.selected = "";
    renderTrackList([]);
    return;
  }
  show(panel, true);
  if (map.selected && !tracks.some((t) => t.id === map.selected)) map.selected = "";
  const canvas = $("map");
  sizeCanvas(canvas);
  const g = canvas.getContext("2d");
  const width = canvas.width, height = canvas.height;
  g.clearRect(0, 0, width, height);
  const b = basemap();
  const mercator = !!b;
  if (!map.user) fitView(tracks, width, height, mercator, pixelRatio());
  if (map.followed) {
    const f = tracks.find((t) => t.id === map.followed);
    if (f) {
      map.user = true;
      map.centreLat = clampLat(f.latDeg);
      map.centreLon = wrapLon(f.lonDeg);
    } else {
      map.followed = "";
    }
  }
  const p = { mercator, width, height, ratio: pixelRatio(), lonSpan: map.lonSpan };
  if (mercator) p.pixelsPerWorld = (width * 360) / map.lonSpan;
  else p.latSpan = (map.lonSpan * height) / width;
  map.projection = p;

  let tilesDrawn = 0;
  if (mercator) tilesDrawn = drawTiles(g, p, b);
  else drawGraticule(g, p);

  map.hits = [];
  const visible = [];
  for (const t of tracks) {
    const opacity = trackOpacity(t);
    if (opacity <= 0) continue;
    visible.push([t, opacity]);
    const [x, y] = project(p, t.latDeg, t.lonDeg);
    g.globalAlpha = opacity;
    drawMarker(g, p, t, x, y);
    g.globalAlpha = 1;
    map.hits.push({ id: t.id, x: x / p.ratio, y: y / p.ratio });
  }
  if (tilesDrawn > 0 && b.attribution) drawAttribution(g, p, b.attribution);
  renderTrackList(visible);
}

function selectTrack(t) {
  map.selected = t.id;
  map.user = true;
  map.centreLat = clampLat(t.latDeg);
  map.centreLon = wrapLon(t.lonDeg);
  if (map.lonSpan > 2) map.lonSpan = 2;
  mapRequestDraw();
}

function renderTrackList(visible) {
  const box = $("track-list");
  const rows = visible.slice(0, 60);
  const key = JSON.stringify(rows.map(([t, o]) => [t.id, t.label, t.latDeg, t.lonDeg, t.altM, t.speedMps,
    t.infoState, t.reg, t.acType, t.acOperator, t.acCountry, o]) .concat([map.selected, map.followed]));
  if (key === map.listKey) return;
  map.listKey = key;
  box.replaceChildren();
  for (const [t, opacity] of rows) {
    const row = el("div", "track");
    row.style.opacity = String(opacity);
    row.title = "click to go to it on the map, double-click to follow it";
    if (t.id === map.selected) row.classList.add("selected");
    if (t.id === map.followed) row.classList.add("followed");
    const alt = typeof t.altM === "number" && isFinite(t.altM) ? Math.round(t.altM) + " m" : "-";
    const speed = typeof t.speedMps === "number" && isFinite(t.speedMps) ? Math.round(t.speedMps) + " m/s" : "-";
    row.appendChild(el("div", "", t.id + "  " + t.label));
    row.appendChild(el("div", "dim", fixed(t.latDeg, 4) + ", " + fixed(t.lonDeg, 4) + "  " + alt + "  " + speed));
    if (t.infoState === 1) {
      const info = [t.reg, t.acType, t.acOperator, t.acCountry].filter((s) => s).join("  \u00b7  ");
      if (info) row.appendChild(el("div", "info", info));
    }
    row.addEventListener("click", () => selectTrack(t));
    row.addEventListener("dblclick", () => {
      map.followed = map.followed === t.id ? "" : t.id;
      if (map.followed) map.user = true;
      map.listKey = "";
      mapRequestDraw();
    });
    box.appendChild(row);
  }
}

function mapInit() {
  const canvas = $("map");
  canvas.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    canvas.setPointerCapture(e.pointerId);
    map.drag = { x: e.clientX, y: e.clientY, lat: map.centreLat, lon: map.centreLon, moved: false };
  });
  canvas.addEventListener("pointermove", (e) => {
    const d = map.drag, p = map.projection;
    if (!d || !p) return;
    const dx = e.clientX - d.x, dy = e.clientY - d.y;
    if (!d.moved && Math.hypot(dx, dy) < 4) return;
    d.moved = true;
    const rect = canvas.getBoundingClientRect();
    const scaleX = p.width / rect.width, scaleY = p.height / rect.height;
    map.centreLon = wrapLon(d.lon - ((dx * scaleX) / p.width) * map.lonSpan);
    if (p.mercator) map.centreLat = clampLat(mercatorLat(mercatorY(d.lat) - (dy * scaleY) / p.pixelsPerWorld));
    else map.centreLat = clampLat(d.lat + ((dy * scaleY) / p.height) * p.latSpan);
    map.user = true;
    mapRequestDraw();
  });
  const endDrag = () => {
    if (map.drag && map.drag.moved) map.suppressClick = true;
    map.drag = null;
  };
  canvas.addEventListener("pointerup", endDrag);
  canvas.addEventListener("pointercancel", endDrag);
  canvas.addEventListener("wheel", (e) => {
    const p = map.projection;
    if (!p) return;
    e.preventDefault();
    const rect = canvas.getBoundingClientRect();
    const x = ((e.clientX - rect.left) / rect.width) * p.width;
    const y = ((e.clientY - rect.top) / rect.height) * p.height;
    const [lat, lon] = unproject(p, x, y);
    const factor = e.deltaY < 0 ? 0.85 : 1 / 0.85;
    // as wide as a fit may make it: a Mercator view can pass 360 to hold the world's height
    map.lonSpan = Math.max(0.02, Math.min(maxLonSpan(p.width, p.height, p.mercator, p.ratio), map.lonSpan * factor));
    // keep the point under the cursor where it is
    map.centreLon = wrapLon(lon - ((x - p.width / 2) / p.width) * map.lonSpan);
    if (p.mercator) {
      const ppw = (p.width * 360) / map.lonSpan;
      map.centreLat = clampLat(mercatorLat(mercatorY(lat) - (y - p.height / 2) / ppw));
    } else {
      const latSpan = (map.lonSpan * p.height) / p.width;
      map.centreLat = clampLat(lat + ((y - p.height / 2) / p.height) * latSpan);
    }
    map.user = true;
    mapRequestDraw();
  }, { passive: false });
  canvas.addEventListener("dblclick", () => {
    map.user = false;
    mapRequestDraw();
  });
  canvas.addEventListener("click", (e) => {
    if (map.suppressClick) {
      map.suppressClick = false;
      return;
    }
    const rect = canvas.getBoundingClientRect();
    const x = e.clientX - rect.left, y = e.clientY - rect.top;
    let best = null, bestDistance = 18;
    for (const h of map.hits) {
      const d = Math.hypot(h.x - x, h.y - y);
      if (d <= bestDistance) {
        best = h;
        bestDistance = d;
      }
    }
    map.selected = best && best.id !== map.selected ? best.id : "";
    mapRequestDraw();
  });
}
