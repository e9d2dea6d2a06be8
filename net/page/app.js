// Browser page of the receiver: sign-in, status and spectrum polling, controls, audio, pop-outs.
// Everything the receiver sends is inserted as text, never as markup.
"use strict";

const $ = (id) => document.getElementById(id);
const MODES = ["NFM", "WFM", "AM", "DSB", "USB", "LSB", "CW", "RAW"];
const BANDWIDTH_STOPS = [200000, 150000, 12500, 10000, 6000, 3000];
const POLL_TIMEOUT_MS = 4000;
const VIEWS = ["scope", "map", "images", "decoded"];
const MAP_HEIGHT_PX = 320;  // the map's height until the user drags one (as in app.css)
const MAP_LEAST_PX = 180;
const PANELS_LEAST_PX = 120;
const PANEL_BOX_LEAST_PX = 80;  // pictures and decoder text, when squeezed
const DECODED_MOST_PX = 320;  // the decoder text without a map beside it to set the row's height
// The track list beside the map (as in app.css), narrowed down to its least width in a narrow
// panel; when even then the canvas would be narrower than its least width, the list goes under it.
// The map panel takes the larger share of the row (app.css).
const TRACK_LIST_MOST_PX = 230;
const TRACK_LIST_LEAST_PX = 140;
const TRACK_LIST_UNDER_PX = 96;
const TRACK_LIST_UNDER_LEAST_PX = 44;  // about one row
const MAP_LEAST_WIDTH_PX = 300;
const MAP_BODY_GAP_PX = 8;
// How long after an accepted send a form waits before it shows what the receiver reports, so the
// follow-up status shows what the receiver took, not the old values.
const FORM_SETTLE_MS = 400;

const state = {
  view: "",
  polling: false,
  statusTimer: 0,
  spectrumTimer: 0,
  spectrumBusy: false,
  seq: 0,
  shownHz: 0,
  dbMin: -110,
  dbMax: 0,
  spanHz: 0,
  vfoOffsetHz: 0,
  status: null,
  keys: {},
  modesBuilt: false,
  removeArmed: {},
  acknowledged: {},
  scanForm: { shownKey: "", resyncAt: 0 },
  // heights set with the panel handle (stored), null while the defaults hold
  panelsWanted: null,
  mapWanted: null,
};

// ---------------------------------------------------------------- helpers

function el(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}

function focused(e) {
  return document.activeElement === e;
}

// A control follows the receiver only while the user is not holding it.
function setValue(e, value) {
  if (!focused(e) && e.value !== String(value)) e.value = String(value);
}

// A form of several boxes that shows a value of the receiver: its boxes are written when that value
// changes (another client or the window set it), never merely because a status arrived, so what
// the user typed stays until the form is sent. After an accepted send the boxes take whatever the
// receiver reports once it has had FORM_SETTLE_MS to apply the request.
function formNeedsWrite(form, key) {
  const resync = form.resyncAt !== 0 && performance.now() >= form.resyncAt;
  if (key === form.shownKey && !resync) return false;
  form.shownKey = key;
  form.resyncAt = 0;
  return true;
}

function settleForm(form) {
  form.resyncAt = performance.now() + FORM_SETTLE_MS;
}

function setChecked(e, value) {
  if (!focused(e)) e.checked = !!value;
}

function setText(e, text) {
  const t = text === undefined || text === null ? "" : String(text);
  if (e.textContent !== t) e.textContent = t;
}

function show(e, visible) {
  e.hidden = !visible;
}

function fmtFreq(hz) {
  if (typeof hz !== "number" || !isFinite(hz)) return "-";
  const a = Math.abs(hz);
  if (a >= 1e6) return (hz / 1e6).toFixed(4) + " MHz";
  if (a >= 1e3) return (hz / 1e3).toFixed(2) + " kHz";
  return hz.toFixed(0) + " Hz";
}

function fmtSize(bytes) {
  if (bytes >= 1e9) return (bytes / 1e9).toFixed(2) + " GB";
  if (bytes >= 1e6) return (bytes / 1e6).toFixed(1) + " MB";
  if (bytes >= 1e3) return (bytes / 1e3).toFixed(0) + " kB";
  return bytes + " B";
}

// A number with fixed decimals, or "-" when the receiver sent none (non-finite values arrive as null).
function fixed(v, digits) {
  return typeof v === "number" && isFinite(v) ? v.toFixed(digits) : "-";
}

function finiteNumber(text) {
  const v = parseFloat(String(text).trim());
  return isFinite(v) ? v : null;
}

// fetch with a time limit; resolves to the Response, or null when nothing answered.
async function request(path, options, timeoutMs) {
  const controller = new AbortController();
  const timer = timeoutMs ? setTimeout(() => controller.abort(), timeoutMs) : 0;
  try {
    return await fetch(path, Object.assign({ credentials: "same-origin", cache: "no-store", signal: controller.signal }, options || {}));
  } catch (e) {
    return null;
  } finally {
    if (timer) clearTimeout(timer);
  }
}

async function errorText(response, fallback) {
  try {
    const body = await response.json();
    if (body && typeof body.error === "string" && body.error) return body.error;
  } catch (e) { /* no JSON */ }
  return fallback;
}

function setDisconnected(on) {
  show($("badge-disconnected"), on);
}

// ---------------------------------------------------------------- session

async function checkSession() {
  const r = await request("/api/session", {}, POLL_TIMEOUT_MS);
  if (!r) {
    setDisconnected(true);
    return;
  }
  setDisconnected(false);
  if (!r.ok) return;
  let s;
  try { s = await r.json(); } catch (e) { return; }
  show($("badge-remote"), !!s.reachableOffMachine);
  show($("signout"), !!(s.authRequired && s.authenticated));
  if (s.authRequired && !s.authenticated) {
    stopPolling();
    show($("app"), false);
    show($("signin"), true);
    $("signin-user").focus();
  } else {
    show($("signin"), false);
    show($("app"), true);
    fitPanels();
    sizeCanvases();
    startPolling();
  }
}

async function signIn(event) {
  event.preventDefault();
  const user = $("signin-user").value;
  const pass = $("signin-pass").value;
  const r = await request("/api/login", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ username: user, password: pass }),
  }, POLL_TIMEOUT_MS * 4);
  if (!r) return;
  if (r.ok) {
    $("signin-pass").value = "";
    setText($("signin-error"), "");
    checkSession();
  } else {
    setText($("signin-error"), await errorText(r, "Sign-in failed."));
  }
}

async function signOut() {
  const r = await request("/api/logout", { method: "POST" }, POLL_TIMEOUT_MS);
  if (!r) return;
  stopPolling();
  checkSession();
}

function lostSession() {
  stopPolling();
  checkSession();
}

// ---------------------------------------------------------------- polling

function startPolling() {
  if (state.polling) return;
  state.polling = true;
  pollStatus();
  pollSpectrum();
  state.statusTimer = setInterval(pollStatus, 250);
  state.spectrumTimer = setInterval(pollSpectrum, 66);
}

function stopPolling() {
  state.polling = false;
  clearInterval(state.statusTimer);
  clearInterval(state.spectrumTimer);
}

async function pollStatus() {
  if (!state.polling) return;
  const r = await request("/api/status", {}, POLL_TIMEOUT_MS);
  if (!r) return setDisconnected(true);
  if (r.status === 401) return lostSession();
  setDisconnected(false);
  if (!r.ok) return;
  let s;
  try { s = await r.json(); } catch (e) { return; }
  if (!state.polling) return;
  state.status = s;
  render(s);
}

async function pollSpectrum() {
  if (!state.polling || state.spectrumBusy) return;
  state.spectrumBusy = true;
  try {
    const r = await request("/api/spectrum?since=" + state.seq, {}, POLL_TIMEOUT_MS);
    if (!r) return setDisconnected(true);
    if (r.status === 401) return lostSession();
    setDisconnected(false);
    if (!r.ok) return;
    const body = await r.json();
    if (body && typeof body.bins === "string") drawSpectrumRow(body);
  } catch (e) {
    /* a reply that is not JSON draws nothing */
  } finally {
    state.spectrumBusy = false;
  }
}

// ---------------------------------------------------------------- control requests

async function control(body, onDone) {
  const line = $("radio-error");
  setText(line, "");
  const r = await request("/api/control", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  }, POLL_TIMEOUT_MS);
  if (onDone) onDone();
  if (!r) {
    setDisconnected(true);
    setText(line, "Not connected to the receiver.");
    return false;
  }
  setDisconnected(false);
  if (r.status === 401) {
    lostSession();
    return false;
  }
  if (!r.ok) {
    setText(line, await errorText(r, "Rejected."));
    return false;
  }
  setTimeout(pollStatus, 120);
  return true;
}

// A slider sends when released and only updates its readout while it moves.
function slider(id, readout, send) {
  const e = $(id);
  e.addEventListener("input", () => setText($(id + "-value"), readout(Number(e.value))));
  e.addEventListener("change", () => send(Number(e.value)));
}

function bindControls() {
  $("run").addEventListener("click", () => control({ running: $("run").textContent === "Start" }));
  slider("volume", (v) => Math.round(v * 100) + "%", (v) => control({ volume: v }));

  $("device").addEventListener("change", () => {
    const v = $("device").value;
    if (v === "\u0000file") return;
    state.keys.devices = "";
    control(v === "" ? { sourceKind: "siggen" } : { sourceKind: "soapy", soapyArgs: v });
  });
  $("scan").addEventListener("click", () => control({ scanDevices: true }));
  $("antenna").addEventListener("change", () => control({ antenna: $("antenna").value }));
  $("samplerate").addEventListener("change", () => control({ sampleRateHz: Number($("samplerate").value) }));
  $("agc").addEventListener("change", () => control({ agc: $("agc").checked }));

  const tune = () => {
    const mhz = finiteNumber($("centre").value);
    if (mhz !== null) control({ centerHz: Math.round(mhz * 1e6) });
  };
  $("tune").addEventListener("click", tune);
  $("centre").addEventListener("keydown", (e) => { if (e.key === "Enter") tune(); });
  slider("vfo", (v) => v.toFixed(0) + " kHz", (v) => control({ vfoOffsetHz: v * 1000 }));
  slider("bandwidth", (v) => (BANDWIDTH_STOPS[v] / 1000).toFixed(1) + " kHz", (v) => control({ bandwidthHz: BANDWIDTH_STOPS[v] }));
  slider("squelch", (v) => v.toFixed(0) + " dB", (v) => control({ squelchDb: v }));
  $("deemph").addEventListener("change", () => control({ deemphasisIndex: Number($("deemph").value) }));
  $("stereo").addEventListener("change", () => control({ stereoEnabled: $("stereo").checked }));

  slider("dbmin", (v) => v.toFixed(0) + " dB", (v) => control({ dbMin: v }));
  slider("dbmax", (v) => v.toFixed(0) + " dB", (v) => control({ dbMax: v }));

  $("nr").addEventListener("change", () => control({ nrEnabled: $("nr").checked }));
  slider("nr-strength", (v) => Math.round(v * 100) + "%", (v) => control({ nrStrength: v }));
  $("notch").addEventListener("change", () => control({ notchEnabled: $("notch").checked }));
  slider("notch-freq", (v) => v.toFixed(0) + " Hz", (v) => control({ notchFreqHz: v }));
  $("autonotch").addEventListener("change", () => control({ autoNotch: $("autonotch").checked }));

  $("rec-iq").addEventListener("click", () => control({ recordIq: $("rec-iq").textContent === "Record IQ" }));
  $("rec-audio").addEventListener("click", () => control({ recordAudio: $("rec-audio").textContent === "Record audio" }));

  const addBookmark = () => {
    const name = $("bm-name").value.trim();
    if (!name) {
      setText($("bm-error"), "Give the bookmark a name first.");
      return;
    }
    setText($("bm-error"), "");
    state.keys.bookmarks = "";
    control({ bookmarkAdd: name }, () => { $("bm-name").value = ""; });
  };
  $("bm-add").addEventListener("click", addBookmark);
  $("bm-name").addEventListener("keydown", (e) => { if (e.key === "Enter") addBookmark(); });

  $("scan-run").addEventListener("click", async () => {
    if ($("scan-run").textContent === "Stop scan") return control({ scannerActive: false });
    const body = { scannerActive: true };
    const from = finiteNumber($("scan-from").value);
    const to = finiteNumber($("scan-to").value);
    const step = finiteNumber($("scan-step").value);
    if (from !== null) body.scanStartHz = Math.round(from * 1e6);
    if (to !== null) body.scanStopHz = Math.round(to * 1e6);
    if (step !== null) body.scanStepHz = Math.round(step * 1e3);
    // a refused form keeps its values so the user can correct them
    if (await control(body)) settleForm(state.scanForm);
  });
  $("get-plugins").addEventListener("click", () => {
    state.keys.catalogue = "";
    control({ pluginFetch: true });
  });

  $("spectrum").addEventListener("click", (e) => {
    if (!state.spanHz) return;
    const rect = $("spectrum").getBoundingClientRect();
    const fraction = (e.clientX - rect.left) / rect.width;
    control({ vfoOffsetHz: Math.round((fraction - 0.5) * state.spanHz) });
  });

  $("signin-form").addEventListener("submit", signIn);
  $("signout").addEventListener("click", signOut);
  $("listen").addEventListener("click", toggleAudio);
}

// ---------------------------------------------------------------- status rendering

function buildModes() {
  if (state.modesBuilt) return;
  state.modesBuilt = true;
  const box = $("modes");
  for (const m of MODES) {
    const b = el("button", "mode", m);
    b.type = "button";
    b.dataset.mode = m;
    b.addEventListener("click", () => control({ mode: m }));
    box.appendChild(b);
  }
}

function buildFrequency() {
  const box = $("freq");
  for (let i = 0; i < 10; i++) {
    const d = el("span", "digit", "0");
    const decade = 9 - i;
    d.dataset.decade = String(decade);
    d.addEventListener("wheel", (e) => {
      e.preventDefault();
      const shown = state.shownHz;
      const step = Math.pow(10, decade) * (e.deltaY < 0 ? 1 : -1);
      control({ centerHz: Math.max(0, Math.round(shown + step)) });
    }, { passive: false });
    box.appendChild(d);
    if (i === 0 || i === 3 || i === 6) box.appendChild(el("span", "sep", ","));
  }
}

function renderFrequency(hz) {
  const value = Math.max(0, Math.round(hz || 0));
  state.shownHz = value;
  const text = String(value).padStart(10, "0").slice(-10);
  const firstSignificant = text.search(/[1-9]/);
  const digits = $("freq").querySelectorAll(".digit");
  digits.forEach((d, i) => {
    setText(d, text[i]);
    d.classList.toggle("lead", firstSignificant < 0 ? i < 9 : i < firstSignificant);
  });
}

function nearestStop(hz) {
  let best = 0;
  for (let i = 1; i < BANDWIDTH_STOPS.length; i++) {
    if (Math.abs(BANDWIDTH_STOPS[i] - hz) < Math.abs(BANDWIDTH_STOPS[best] - hz)) best = i;
  }
  return best;
}

function renderScalars(s) {
  setText($("run"), s.running ? "Stop" : "Start");
  renderFrequency(s.centerHz);
  setValue($("volume"), s.volume);
  if (!focused($("volume"))) setText($("volume-value"), fixed(s.volume * 100, 0) + "%");
  const muted = $("badge-muted");
  setText(muted, s.audioMutedBy ? "muted by " + s.audioMutedBy : "");
  show(muted, !!s.audioMutedBy);

  setValue($("centre"), fixed(s.centerHz / 1e6, 6));
  const pairs = [
    ["vfo", Math.round(s.vfoOffsetHz / 1000), fixed(s.vfoOffsetHz / 1000, 0) + " kHz"],
    ["bandwidth", nearestStop(s.bandwidthHz), fixed(s.bandwidthHz / 1000, 1) + " kHz"],
    ["squelch", Math.round(s.squelchDb), fixed(s.squelchDb, 0) + " dB"],
    ["dbmin", Math.round(s.dbMin), fixed(s.dbMin, 0) + " dB"],
    ["dbmax", Math.round(s.dbMax), fixed(s.dbMax, 0) + " dB"],
    ["nr-strength", s.nrStrength, fixed(s.nrStrength * 100, 0) + "%"],
    ["notch-freq", s.notchFreqHz, fixed(s.notchFreqHz, 0) + " Hz"],
  ];
  for (const [id, value, readout] of pairs) {
    setValue($(id), value);
    if (!focused($(id))) setText($(id + "-value"), readout);
  }
  const fm = s.mode === "NFM" || s.mode === "WFM";
  setValue($("deemph"), s.deemphasisIndex);
  $("deemph").disabled = !fm;
  setChecked($("stereo"), s.stereoEnabled);
  $("stereo").disabled = !fm;
  setChecked($("nr"), s.nrEnabled);
  setChecked($("notch"), s.notchEnabled);
  setChecked($("autonotch"), s.autoNotch);
  setText($("autonotch-info"), s.autoNotch && s.autoNotchEngaged ? "(on " + fixed(s.autoNotchFreqHz, 0) + " Hz)" : "");
  if (typeof s.dbMin === "number") state.dbMin = s.dbMin;
  if (typeof s.dbMax === "number") state.dbMax = s.dbMax;
  if (typeof s.vfoOffsetHz === "number") state.vfoOffsetHz = s.vfoOffsetHz;
}

function renderSource(s) {
  show($("source-busy"), !!s.sourceBusy);
  $("scan").disabled = !!s.sourceBusy;
  setText($("source-error"), s.sourceError);
  const devices = s.devices || [];
  const key = devices.map((d) => d.args).join("|") + "#" + s.sourceKind + "#" + s.soapyArgs;
  const select = $("device");
  if (state.keys.devices !== key) {
    state.keys.devices = key;
    select.replaceChildren();
    const gen = el("option", "", "Signal generator");
    gen.value = "";
    select.appendChild(gen);
    for (const d of devices) {
      const o = el("option", "", d.label);
      o.value = d.args;
      select.appendChild(o);
    }
    if (s.sourceKind === "file") {
      const f = el("option", "", "IQ file (choose in the app)");
      f.value = "\u0000file";
      f.disabled = true;
      select.appendChild(f);
      select.value = "\u0000file";
    } else if (s.sourceKind === "soapy") {
      select.value = s.soapyArgs;
    } else {
      select.value = "";
    }
  }
  const soapy = s.sourceKind === "soapy";
  show($("device-row"), soapy);
  const antennaKey = (s.antennas || []).join("|") + "#" + s.antenna;
  if (state.keys.antennas !== antennaKey) {
    state.keys.antennas = antennaKey;
    const a = $("antenna");
    a.replaceChildren();
    for (const name of s.antennas || []) {
      const o = el("option", "", name);
      o.value = name;
      a.appendChild(o);
    }
    a.value = s.antenna;
  }
  setValue($("samplerate"), Math.round(s.sampleRateHz));
  setChecked($("agc"), s.agc);
  $("agc").disabled = !s.agcSupported;

  const gains = s.gains || [];
  const gainKey = gains.map((g) => g.name).join("|");
  const box = $("gains");
  if (state.keys.gains !== gainKey) {
    state.keys.gains = gainKey;
    box.replaceChildren();
    for (const g of gains) {
      const row = el("label", "row slider");
      const name = el("span", "", g.name);
      const input = el("input");
      input.type = "range";
      input.min = "0";
      input.max = "76";
      input.step = "1";
      input.dataset.gain = g.name;
      const value = el("span", "gain-value");
      input.addEventListener("input", () => setText(value, input.value + " dB"));
      input.addEventListener("change", () => control({ gainName: g.name, gainDb: Number(input.value) }));
      row.append(name, input, value);
      box.appendChild(row);
    }
  }
  box.querySelectorAll("input").forEach((input, i) => {
    if (!gains[i]) return;
    setValue(input, Math.round(gains[i].db));
    if (!focused(input)) setText(input.nextSibling, Math.round(gains[i].db) + " dB");
  });
}

function renderRecorder(s) {
  setText($("rec-iq"), s.iqRecording ? "Stop IQ" : "Record IQ");
  setText($("rec-audio"), s.audioRecording ? "Stop audio" : "Record audio");
  const parts = [];
  if (s.iqRecording) parts.push("IQ " + fmtSize(s.iqBytes));
  if (s.audioRecording) parts.push("audio " + fmtSize(s.audioBytes));
  setText($("rec-info"), parts.length ? parts.join("  |  ") : "into " + s.recordDir);
  setText($("rec-error"), s.recordError);
}

function renderBookmarks(s) {
  const list = s.bookmarks || [];
  const key = list.length + "#" + list.map((b) => b.name + "@" + b.freqHz).join("|");
  if (state.keys.bookmarks === key) return;
  state.keys.bookmarks = key;
  const box = $("bookmarks");
  box.replaceChildren();
  list.forEach((b, i) => {
    const item = el("div", "item");
    item.appendChild(el("div", "dim", fixed(b.freqHz / 1e6, 4) + " MHz " + b.mode));
    item.appendChild(el("div", "name", b.name));
    const tune = el("button", "", "Tune");
    tune.type = "button";
    tune.addEventListener("click", () => control({ bookmarkTune: i }));
    const del = el("button", "", "Delete");
    del.type = "button";
    del.addEventListener("click", () => { state.keys.bookmarks = ""; control({ bookmarkRemove: i }); });
    item.append(tune, del);
    box.appendChild(item);
  });
}

// A scanner step in kHz with the decimals it has, up to three ("12.5", "8.33", "100"): whole
// decimals would show 12.5 kHz as "13", and "Start scan" would then send 13000 Hz untouched.
function stepKhzText(hz) {
  if (typeof hz !== "number" || !isFinite(hz)) return "-";
  return String(Number((hz / 1e3).toFixed(3)));
}

function renderScanner(s) {
  if (formNeedsWrite(state.scanForm, [s.scanStartHz, s.scanStopHz, s.scanStepHz].join("/"))) {
    setValue($("scan-from"), fixed(s.scanStartHz / 1e6, 3));
    setValue($("scan-to"), fixed(s.scanStopHz / 1e6, 3));
    setValue($("scan-step"), stepKhzText(s.scanStepHz));
  }
  setText($("scan-run"), s.scannerActive ? "Stop scan" : "Start scan");
  setText($("scan-state"), s.scannerActive ? s.scannerState : "");
}

function renderDecoded(s) {
  const lines = s.decoded || [];
  show($("decoded-panel"), lines.length > 0);
  const key = lines.length + "#" + (lines.length ? lines[lines.length - 1].text : "");
  if (state.keys.decoded === key) return;
  state.keys.decoded = key;
  const pre = $("decoded");
  const following = pre.scrollHeight - pre.scrollTop - pre.clientHeight <= 24;
  pre.textContent = lines.map((l) => "[" + l.plugin + "] " + l.text).join("\n");
  if (following) pre.scrollTop = pre.scrollHeight;
}

function presetLabel(p) {
  return p.label ? p.label : fixed(p.frequencyHz / 1e6, 4) + " MHz";
}

function renderPlugins(s) {
  const list = s.plugins || [];
  const key = list.map((p) => [p.name, p.version, p.loaded, p.stopped, p.error, p.tuneAllowed, (p.presets || []).length].join("/")).join("|");
  if (state.keys.plugins === key) return;
  state.keys.plugins = key;
  const box = $("plugins");
  box.replaceChildren();
  if (!list.length) {
    box.appendChild(el("div", "dim", "no plugins installed"));
    return;
  }
  for (const p of list) {
    const item = el("div", p.loaded ? "item" : "item bad");
    item.appendChild(el("div", "name", (p.name || "(unnamed)") + " " + p.version));
    if (p.loaded) item.appendChild(el("div", "dim", p.licence || "licence not stated"));
    else item.appendChild(el("div", "bad", "refused: " + (p.error || "reason not reported")));
    if (p.loaded && p.stopped) item.appendChild(el("div", "dim", "stopped - loaded but running nothing"));
    if (p.canRequestTune) {
      const label = el("label", "row check");
      const box2 = el("input");
      box2.type = "checkbox";
      box2.checked = !!p.tuneAllowed;
      box2.addEventListener("change", () => {
        state.keys.plugins = "";
        control({ pluginTuneName: p.fileName, pluginTuneAllowed: box2.checked });
      });
      label.append(box2, document.createTextNode(" may tune the receiver"));
      item.appendChild(label);
    }
    (p.presets || []).forEach((preset, index) => {
      const b = el("button", "", presetLabel(preset));
      b.type = "button";
      b.title = "Tune to " + fixed(preset.frequencyHz / 1e6, 4) + " MHz and set up this plugin";
      b.addEventListener("click", () => control({ pluginPresetName: p.name, pluginPresetIndex: index }));
      item.appendChild(b);
    });
    if (p.fileName) {
      const rm = el("button", "", state.removeArmed[p.fileName] ? "Really remove?" : "Remove");
      rm.type = "button";
      rm.addEventListener("click", () => {
        if (rm.textContent !== "Really remove?") {
          rm.textContent = "Really remove?";
          state.removeArmed[p.fileName] = true;
          return;
        }
        delete state.removeArmed[p.fileName];
        state.keys.plugins = "";
        control({ pluginRemove: p.fileName });
      });
      item.appendChild(rm);
    }
    box.appendChild(item);
  }
}

function renderCatalogue(s) {
  $("get-plugins").disabled = !!s.catalogueBusy;
  setText($("catalogue-status"), s.catalogueBusy ? "working..." : s.catalogueStatus);
  setText($("catalogue-error"), s.catalogueError || s.installError);
  setText($("install-report"), s.installReport);
  const list = s.catalogue || [];
  const key = list.map((c) => [c.id, c.version, c.installed, c.blockedReason].join("/")).join("|");
  if (state.keys.catalogue === key) return;
  state.keys.catalogue = key;
  const box = $("catalogue");
  box.replaceChildren();
  for (const c of list) {
    const item = el("div", "item");
    item.appendChild(el("div", "name", c.name + " " + c.version + " \u00b7 " + c.licence));
    if (c.summary) item.appendChild(el("div", "dim", c.summary));
    let ack = null;
    if (c.legalNotice) {
      item.appendChild(el("div", "notice", c.legalNotice));
      const label = el("label", "row check");
      ack = el("input");
      ack.type = "checkbox";
      ack.checked = !!state.acknowledged[c.id];
      ack.addEventListener("change", () => { state.acknowledged[c.id] = ack.checked; });
      label.append(ack, document.createTextNode(" I have read this"));
      item.appendChild(label);
    }
    const b = el("button");
    b.type = "button";
    if (c.installed) {
      b.textContent = "Installed";
      b.disabled = true;
    } else if (c.blockedReason) {
      b.textContent = "Unavailable";
      b.disabled = true;
      b.title = c.blockedReason;
    } else {
      b.textContent = "Install";
      b.addEventListener("click", () => {
        state.keys.catalogue = "";
        control({ pluginInstall: c.id, acknowledgeNotice: ack ? ack.checked : true });
      });
    }
    item.appendChild(b);
    if (c.blockedReason && !c.installed) item.appendChild(el("div", "bad", c.blockedReason));
    box.appendChild(item);
  }
}

function renderImages(s) {
  const list = s.images || [];
  show($("images-panel"), list.length > 0);
  const key = list.map((i) => i.plugin + "/" + i.width + "x" + i.height + "/" + i.revision).join("|");
  if (state.keys.images === key) return;
  state.keys.images = key;
  const box = $("images");
  box.replaceChildren();
  list.forEach((image, index) => {
    const fig = el("figure");
    const img = el("img");
    img.src = "/api/image/" + index + "?rev=" + image.revision;
    img.alt = image.plugin;
    img.style.width = (image.width ? Math.min(image.width, 480) : 320) + "px";
    fig.appendChild(img);
    fig.appendChild(el("figcaption", "", image.plugin + "  " + image.width + "x" + image.height + (image.complete ? "" : "  (receiving)")));
    box.appendChild(fig);
  });
}

function renderRds(s) {
  const box = $("rds");
  const visible = s.mode === "WFM" && (s.rdsSynced || s.pilotLocked);
  show(box, visible);
  if (!visible) return;
  const items = [
    ["Pilot", s.pilotLocked ? "locked" : "-"],
    ["Stereo", s.stereoActive ? "yes" : "no"],
    ["PS", s.rdsPsValid ? s.rdsPs : "-"],
    ["PI", s.rdsPiValid ? "0x" + s.rdsPi.toString(16).toUpperCase() : "-"],
    ["PTY", String(s.rdsPty)],
    ["Groups", s.rdsGroups + " err " + s.rdsErrors],
  ];
  if (s.rdsRadioText) items.push(["RT", s.rdsRadioText]);
  const key = JSON.stringify(items);
  if (state.keys.rds === key) return;
  state.keys.rds = key;
  box.replaceChildren();
  for (const [name, value] of items) {
    const span = el("span");
    span.append(el("b", "", name), document.createTextNode(value));
    box.appendChild(span);
  }
}

function renderStatusStrip(s) {
  const items = [
    ["Centre", fmtFreq(s.centerHz)],
    ["VFO offset", fmtFreq(s.vfoOffsetHz)],
    ["Mode", s.mode],
    ["Bandwidth", fmtFreq(s.bandwidthHz)],
    ["Sample rate", fmtFreq(s.sampleRateHz)],
    ["Signal", fixed(s.signalDb, 1) + " dB"],
    ["Source", s.sourceName || "-"],
    ["State", s.faulted ? "FAULT" : s.running ? "running" : "stopped"],
  ];
  const bar = $("statusbar");
  if (bar.children.length !== items.length) {
    bar.replaceChildren();
    for (const [name] of items) {
      const span = el("span", "", name + " ");
      span.appendChild(el("b"));
      bar.appendChild(span);
    }
  }
  items.forEach(([, value], i) => setText(bar.children[i].lastChild, value));
}

function render(s) {
  buildModes();
  renderScalars(s);
  renderSource(s);
  renderRecorder(s);
  renderBookmarks(s);
  renderScanner(s);
  renderDecoded(s);
  mapUpdate(s);
  renderPlugins(s);
  renderImages(s);
  renderCatalogue(s);
  updatePanelHandle();
  renderRds(s);
  $("modes").querySelectorAll("button").forEach((b) => b.classList.toggle("lit", b.dataset.mode === s.mode));
  renderStatusStrip(s);
  fitPanels();  // last: the RDS box and the status strip take their heights first
}

// ---------------------------------------------------------------- spectrum and waterfall

const RAMP = [[0, 0, 0], [0, 0, 140], [0, 180, 200], [255, 230, 80], [255, 60, 40]];

function rampColour(t) {
  const x = Math.min(1, Math.max(0, t)) * (RAMP.length - 1);
  const i = Math.min(RAMP.length - 2, Math.floor(x));
  const f = x - i;
  const a = RAMP[i], b = RAMP[i + 1];
  return [a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f];
}

function pixelRatio() {
  return Math.min(2, window.devicePixelRatio || 1);
}

function sizeCanvas(canvas) {
  const ratio = pixelRatio();
  const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;  // resizing clears the canvas (the waterfall's history goes with it)
    canvas.height = h;
  }
}

function sizeCanvases() {
  sizeCanvas($("spectrum"));
  sizeCanvas($("waterfall"));
}

function decodeBase64(text) {
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
  return out;
}

function drawSpectrumRow(reply) {
  state.seq = reply.seq;
  if (reply.spanHz) state.spanHz = reply.spanHz;
  const bytes = decodeBase64(reply.bins);
  const n = bytes.length;
  if (n < 2) return;
  sizeCanvases();
  const wireMin = reply.dbMin, wireMax = reply.dbMax;
  const range = state.dbMax - state.dbMin || 1;
  const t = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    const db = wireMin + (bytes[i] / 255) * (wireMax - wireMin);
    t[i] = Math.min(1, Math.max(0, (db - state.dbMin) / range));
  }

  const trace = $("spectrum");
  const g = trace.getContext("2d");
  const w = trace.width, h = trace.height;
  g.clearRect(0, 0, w, h);
  if (state.spanHz) {
    const x = (state.vfoOffsetHz / state.spanHz + 0.5) * w;
    g.fillStyle = "rgba(255, 255, 255, 0.18)";
    g.fillRect(x - 1.5, 0, 3, h);
    g.fillStyle = "rgba(255, 255, 255, 0.8)";
    g.fillRect(x - 0.5, 0, 1, h);
  }
  g.strokeStyle = "#4fb0ff";
  g.lineWidth = 1;
  g.beginPath();
  for (let i = 0; i < n; i++) {
    const x = (i / (n - 1)) * w;
    const y = h - t[i] * h;
    if (i === 0) g.moveTo(x, y);
    else g.lineTo(x, y);
  }
  g.stroke();

  const fall = $("waterfall");
  const f = fall.getContext("2d");
  const fw = fall.width, fh = fall.height;
  if (fh > 1) f.drawImage(fall, 0, 0, fw, fh - 1, 0, 1, fw, fh - 1);
  const row = f.createImageData(fw, 1);
  for (let x = 0; x < fw; x++) {
    const c = rampColour(t[Math.min(n - 1, Math.floor((x * n) / fw))]);
    row.data[x * 4] = c[0];
    row.data[x * 4 + 1] = c[1];
    row.data[x * 4 + 2] = c[2];
    row.data[x * 4 + 3] = 255;
  }
  f.putImageData(row, 0, 0);
}

// ---------------------------------------------------------------- audio

const audio = { context: null, controller: null, nextStart: 0, leftover: null, stopping: false };

// Turns stream bytes into samples; an odd trailing byte is kept for the next chunk.
function pcmSamples(chunk) {
  let bytes = chunk;
  if (audio.leftover !== null) {
    bytes = new Uint8Array(chunk.length + 1);
    bytes[0] = audio.leftover;
    bytes.set(chunk, 1);
    audio.leftover = null;
  }
  const count = bytes.length >> 1;
  if (bytes.length & 1) audio.leftover = bytes[bytes.length - 1];
  const out = new Float32Array(count);
  for (let i = 0; i < count; i++) {
    let v = bytes[2 * i] | (bytes[2 * i + 1] << 8);
    if (v >= 32768) v -= 65536;
    out[i] = v / 32767;
  }
  return out;
}

function playSamples(samples) {
  if (!samples.length || !audio.context) return;
  const ctx = audio.context;
  const buffer = ctx.createBuffer(1, samples.length, 48000);
  buffer.copyToChannel(samples, 0);
  const src = ctx.createBufferSource();
  src.buffer = buffer;
  src.connect(ctx.destination);
  if (audio.nextStart - ctx.currentTime < 0.02) audio.nextStart = ctx.currentTime + 0.25;
  src.start(audio.nextStart);
  audio.nextStart += buffer.duration;
}

function stopAudio() {
  audio.stopping = true;
  if (audio.controller) audio.controller.abort();
  if (audio.context) audio.context.close();
  audio.controller = null;
  audio.context = null;
  audio.leftover = null;
  setText($("listen"), "Listen");
}

async function toggleAudio() {
  if (audio.context) return stopAudio();
  const Context = window.AudioContext || window.webkitAudioContext;
  audio.context = new Context({ sampleRate: 48000 });
  audio.context.resume();
  audio.controller = new AbortController();
  audio.stopping = false;
  audio.nextStart = 0;
  audio.leftover = null;
  setText($("listen"), "Stop audio");
  const mine = audio.controller;
  let r = null;
  try {
    r = await fetch("/api/audio", { credentials: "same-origin", cache: "no-store", signal: mine.signal });
  } catch (e) {
    r = null;
  }
  if (audio.controller !== mine) return;
  if (!r || !r.ok || !r.body) {
    const text = r ? await errorText(r, "Audio unavailable.") : "Audio unavailable.";
    stopAudio();
    setText($("radio-error"), text);
    if (r && r.status === 401) lostSession();
    return;
  }
  const reader = r.body.getReader();
  try {
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      playSamples(pcmSamples(value));
    }
    if (audio.controller === mine) stopAudio();
  } catch (e) {
    if (audio.controller === mine && !audio.stopping) {
      stopAudio();
      setText($("radio-error"), "Audio stream ended.");
    }
  }
}

// ---------------------------------------------------------------- layout: pop-outs and handles

function readView() {
  const v = new URLSearchParams(location.search).get("view");
  if (!VIEWS.includes(v)) return;
  state.view = v;
  document.body.classList.add("popout", "view-" + v);
  document.title = "Orbalt - " + v;
  const region = { scope: "scope", map: "map-panel", images: "images-panel", decoded: "decoded-panel" }[v];
  $(region).classList.add("view-region");
}

function bindPopouts() {
  document.querySelectorAll(".popout[data-view]").forEach((b) => {
    b.addEventListener("click", () => {
      const name = b.dataset.view;
      window.open("/?view=" + name, "orbalt-" + name, "width=1000,height=700,noopener");
    });
  });
}

function store(key, value) {
  try { localStorage.setItem(key, value); } catch (e) { /* storage refused */ }
}

function stored(key) {
  try { return localStorage.getItem(key); } catch (e) { return null; }
}

// Calls move(dx, dy) while the handle is dragged with the primary button.
function dragHandle(handle, begin, move) {
  handle.addEventListener("pointerdown", (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    handle.setPointerCapture(e.pointerId);
    const x0 = e.clientX, y0 = e.clientY;
    begin();
    const onMove = (m) => move(m.clientX - x0, m.clientY - y0);
    const onUp = () => {
      handle.removeEventListener("pointermove", onMove);
      handle.removeEventListener("pointerup", onUp);
      handle.removeEventListener("pointercancel", onUp);
      sizeCanvases();
      mapRequestDraw();
    };
    handle.addEventListener("pointermove", onMove);
    handle.addEventListener("pointerup", onUp);
    handle.addEventListener("pointercancel", onUp);
  });
}

function applyStoredLayout() {
  const share = stored("orbalt.splitSpec");
  if (share && /^\d+(\.\d+)?%$/.test(share)) $("spectrum").style.height = share;
  const panels = parseFloat(stored("orbalt.splitPanels"));
  if (isFinite(panels)) state.panelsWanted = panels;
  const mapH = parseFloat(stored("orbalt.mapH"));
  if (isFinite(mapH)) state.mapWanted = mapH;
  fitPanels();
  const side = stored("orbalt.sideW");
  if (side && /^\d+(\.\d+)?px$/.test(side)) document.documentElement.style.setProperty("--side-w", side);
}

function bindHandles() {
  let specStart = 0;
  dragHandle($("split-scope"), () => { specStart = $("spectrum").clientHeight; }, (dx, dy) => {
    const scopeH = $("scope").clientHeight;
    const h = Math.max(60, Math.min(scopeH - 80, specStart + dy));
    const pct = ((h / scopeH) * 100).toFixed(1) + "%";
    $("spectrum").style.height = pct;
    store("orbalt.splitSpec", pct);
  });
  let panelStart = 0, mapStart = 0;
  dragHandle($("split-panels"), () => {
    panelStart = $("panels").clientHeight;
    mapStart = $("map").clientHeight;
  }, (dx, dy) => {
    const mainH = $("main").clientHeight;
    const h = Math.max(PANELS_LEAST_PX, Math.min(mainH - 160, panelStart - dy));
    state.panelsWanted = h;
    store("orbalt.splitPanels", String(h));
    const m = Math.max(MAP_LEAST_PX, mapStart + (h - panelStart));
    state.mapWanted = m;
    store("orbalt.mapH", String(m));
    fitPanels();
  });
  let sideStart = 0;
  dragHandle($("side-grip"), () => { sideStart = $("side").offsetWidth; }, (dx) => {
    const w = Math.max(220, Math.min(window.innerWidth * 0.6, sideStart + dx));
    const text = Math.round(w) + "px";
    document.documentElement.style.setProperty("--side-w", text);
    store("orbalt.sideW", text);
  });
}

function setHeight(e, value) {
  if (e.style.height === value) return false;
  e.style.height = value;
  return true;
}

function px(v) {
  return v === null ? "" : v + "px";
}

// Room left for the panel area in the main area once the scope has its least height and the RDS
// box and the handle have theirs.
function panelRoom() {
  const main = $("main");
  const cs = getComputedStyle(main);
  let room = main.clientHeight - parseFloat(cs.paddingTop) - parseFloat(cs.paddingBottom);
  for (const child of main.children) {
    if (child.id === "panels") continue;
    const c = getComputedStyle(child);
    if (c.display === "none") continue;
    const height = child.id === "scope" ? parseFloat(c.minHeight) : child.offsetHeight;
    room -= height + parseFloat(c.marginTop) + parseFloat(c.marginBottom);
  }
  return room;
}

// Height of a panel's frame, title row and padding: what it needs beyond its content.
function panelChrome(panel) {
  const c = getComputedStyle(panel);
  const head = panel.querySelector(".panel-head");
  return panel.offsetHeight - panel.clientHeight + parseFloat(c.paddingTop) + parseFloat(c.paddingBottom) +
    (head ? head.offsetHeight : 0);
}

// Where the track list goes in a map body `width` px wide with `height` px of room: beside the
// canvas, taking 30 % of the width within TRACK_LIST_LEAST_PX..TRACK_LIST_MOST_PX, as long as the
// canvas keeps MAP_LEAST_WIDTH_PX; else under the canvas, so a narrow panel still gives the map
// its width, in what the room leaves beside the canvas's least height (up to
// TRACK_LIST_UNDER_PX). A room too short even for that keeps the list beside, at its least width.
function trackListPlacement(width, height) {
  const list = Math.round(Math.min(TRACK_LIST_MOST_PX, Math.max(TRACK_LIST_LEAST_PX, width * 0.3)));
  const beside = { under: false, listWidth: list, listHeight: 0 };
  if (width - MAP_BODY_GAP_PX - list >= MAP_LEAST_WIDTH_PX) return beside;
  const below = Math.min(TRACK_LIST_UNDER_PX, Math.floor(height - MAP_LEAST_PX - MAP_BODY_GAP_PX));
  if (below < TRACK_LIST_UNDER_LEAST_PX) return beside;
  return { under: true, listWidth: 0, listHeight: below };
}

// Puts the track list beside or under the map; true when that changed the map's size.
function placeTrackList(placement) {
  const body = $("map").parentElement, list = $("track-list");
  const layout = () => body.classList.contains("list-under") + "/" + list.style.width + "/" + list.style.height;
  const was = layout();
  body.classList.toggle("list-under", placement.under);
  list.style.width = placement.listWidth ? placement.listWidth + "px" : "";
  list.style.height = placement.under ? placement.listHeight + "px" : "";
  return layout() !== was;
}

// The panels take the heights the user set (or the defaults) as far as the main area holds them
// under a scope of its least height; below that they are shown shorter, down to a floor, and what
// is still too tall scrolls inside the main area. A pop-out and the one-column layout keep the
// heights as set: there the region fills its window or the page scrolls. The map's height sets the
// row's: the pictures and the decoder text fill it, never stretch it.
function fitPanels() {
  if ($("app").hidden) return;  // nothing to measure yet
  const map = $("map"), panels = $("panels");
  const oneColumn = window.matchMedia("(max-width: 820px)").matches;
  const fitting = !state.view && !oneColumn;
  const mapPanelShown = !$("map-panel").hidden;
  const bodyWidth = map.parentElement.clientWidth;
  let changed = false;
  if (!fitting) {
    // the one-column layout stacks the list under the map by its own rule
    const placement = mapPanelShown && !oneColumn ? trackListPlacement(bodyWidth, Infinity) : { under: false };
    changed = placeTrackList(placement);
    changed = setHeight(panels, px(state.panelsWanted)) || changed;
    changed = setHeight(map, px(state.mapWanted)) || changed;
    panels.style.removeProperty("--panel-box");
    panels.style.removeProperty("--decoded-box");
    $("track-list").style.maxHeight = "";
  } else {
    const room = panelRoom();
    const shown = [...panels.children].find((p) => !p.hidden);
    const chrome = shown ? panelChrome(shown) : 0;
    const boxRoom = room - chrome;
    let mapShown = state.mapWanted === null ? MAP_HEIGHT_PX : state.mapWanted;
    let fixedBox = 0;
    if (state.panelsWanted !== null) {
      // the handle moves the panel area and the map together; so does the fit
      const panelsShown = Math.max(PANELS_LEAST_PX, Math.min(state.panelsWanted, room));
      changed = setHeight(panels, px(panelsShown)) || changed;
      mapShown -= state.panelsWanted - panelsShown;
      fixedBox = panelsShown - chrome;
    } else {
      changed = setHeight(panels, "") || changed;
    }
    // the map body's room: the panel area as shown; a list under the map takes its share of it
    const bodyRoom = Math.min(boxRoom, fixedBox || Infinity);
    const placement = mapPanelShown ? trackListPlacement(bodyWidth, bodyRoom) : { under: false };
    changed = placeTrackList(placement) || changed;
    const listBelow = placement.under ? placement.listHeight + MAP_BODY_GAP_PX : 0;
    mapShown = Math.max(MAP_LEAST_PX, Math.floor(Math.min(mapShown, bodyRoom - listBelow)));
    changed = setHeight(map, px(mapShown)) || changed;
    $("track-list").style.maxHeight = placement.under ? "" : px(mapShown);  // a long list scrolls beside the map
    // the decoder text keeps following its end when the fit makes its box shorter
    const text = $("decoded");
    const following = text.scrollHeight - text.scrollTop - text.clientHeight <= 24;
    const box = Math.max(PANEL_BOX_LEAST_PX,
      Math.floor(mapPanelShown ? Math.max(mapShown + listBelow, fixedBox) : boxRoom));
    panels.style.setProperty("--panel-box", px(box));
    panels.style.setProperty("--decoded-box", px(mapPanelShown ? box : Math.min(DECODED_MOST_PX, box)));
    if (following) text.scrollTop = text.scrollHeight;
  }
  if (changed) mapRequestDraw();
}

function updatePanelHandle() {
  const any = !$("map-panel").hidden || !$("images-panel").hidden || !$("decoded-panel").hidden;
  show($("split-panels"), any && !state.view);
}

// ---------------------------------------------------------------- start

function start() {
  readView();
  applyStoredLayout();
  buildFrequency();
  bindControls();
  bindPopouts();
  bindHandles();
  mapInit();
  window.addEventListener("resize", () => {
    fitPanels();
    sizeCanvases();
    mapRequestDraw();
  });
  checkSession();
}

document.addEventListener("DOMContentLoaded", start);
