// The station's status page: the whole state arrives as the first event of
// /events, every change after it as its own event. Texts are set with
// textContent only, so nothing the station reports is ever read as markup.
"use strict";

(function () {
  const kLogLines = 2000;
  const kActivityPoints = 8640;
  const kCaptureKinds = [["spontaneous", "Spontaneous"], ["forced", "Forced"], ["gps_refresh", "GPS refresh"]];

  const page = {
    activity: [],          // [Date, value]
    activityChart: null,
    waveformChart: null,
    waveformRows: 0,
    startedMs: null,
    clockOffsetMs: 0,
    source: null,
  };
  window.orvanStatus = page;

  function byId(id) { return document.getElementById(id); }
  function setText(id, text) { byId(id).textContent = text; }

  function twelveHour(date) {
    const hours = date.getHours() % 12 || 12;
    return String(hours).padStart(2, "0") + ":" + String(date.getMinutes()).padStart(2, "0");
  }

  function showLog(lines) {
    const list = byId("session-log");
    list.replaceChildren();
    for (const line of lines) {
      const item = document.createElement("li");
      item.textContent = line;
      list.appendChild(item);
    }
  }

  function addLogLine(line) {
    const list = byId("session-log");
    const item = document.createElement("li");
    item.textContent = line;
    list.insertBefore(item, list.firstChild);
    while (list.children.length > kLogLines) list.removeChild(list.lastChild);
  }

  function showConnections(rows) {
    const body = byId("connections").tBodies[0];
    body.replaceChildren();
    for (const row of rows) {
      const tr = document.createElement("tr");
      for (const text of [row.server, row.port, row.status]) {
        const td = document.createElement("td");
        td.textContent = text;
        tr.appendChild(td);
      }
      tr.lastChild.className = row.status === "Connected" ? "status-connected"
        : row.status === "Not Connected" ? "status-not-connected" : "";
      body.appendChild(tr);
    }
  }

  function buildBars() {
    const bars = byId("gps-bars");
    for (let k = 1; k <= 12; ++k) {
      const bar = document.createElement("div");
      bar.className = "bar";
      const track = document.createElement("div");
      track.className = "bar-track";
      const fill = document.createElement("div");
      fill.className = "bar-fill";
      fill.id = "gps-bar-" + k;
      fill.style.height = "0%";
      track.appendChild(fill);
      const label = document.createElement("div");
      label.className = "bar-label";
      label.textContent = String(k);
      bar.appendChild(track);
      bar.appendChild(label);
      bars.appendChild(bar);
    }
  }

  function showGps(gps) {
    if (!gps) return;
    setText("gps-date-time", gps.date_time);
    setText("gps-satellites-visible", gps.satellites_visible);
    setText("gps-satellites-tracked", gps.satellites_tracked);
    setText("gps-latitude", gps.latitude);
    setText("gps-longitude", gps.longitude);
    setText("gps-height", gps.height);
    gps.channels.forEach(function (channel, i) {
      const fill = byId("gps-bar-" + (i + 1));
      // A strength above 100 shows a full bar, as on the window's page.
      fill.style.height = Math.min(channel.signal_strength, 100) + "%";
      fill.className = "bar-fill " + (channel.tracking ? "tracking" : "idle");
      fill.title = "Channel " + (i + 1) + ": " + channel.signal_strength;
    });
  }

  function drawActivity() {
    setText("activity-count", String(page.activity.length));
    if (typeof Dygraph === "undefined" || page.activity.length === 0) return;
    const now = Date.now() + page.clockOffsetMs;
    const window24h = [new Date(now - 24 * 3600 * 1000), new Date(now)];
    if (!page.activityChart) {
      page.activityChart = new Dygraph(byId("activity-chart"), page.activity, {
        labels: ["Time", "Activity"],
        colors: ["#0000ff"],
        dateWindow: window24h,
        valueRange: [0, null],
        drawPoints: true,
        pointSize: 1.5,
        legend: "follow",
        axes: { x: { axisLabelFormatter: twelveHour, valueFormatter: function (ms) { return twelveHour(new Date(ms)); } } },
      });
    } else {
      page.activityChart.updateOptions({ file: page.activity, dateWindow: window24h });
    }
  }

  function showActivity(points) {
    page.activity = points.map(function (p) { return [new Date(p[0]), p[1]]; });
    drawActivity();
  }

  function addActivity(point) {
    page.activity.push([new Date(point[0]), point[1]]);
    if (page.activity.length > kActivityPoints) page.activity.shift();
    drawActivity();
  }

  function showCapture(capture) {
    if (!capture) return;
    const rows = capture.channel1.map(function (value, i) {
      return [i, value, capture.channel2[i], capture.markers[i] ? 255 : null];
    });
    page.waveformRows = rows.length;
    setText("capture-facts", "Capture " + capture.number + " (" + capture.kind.replace("_", " ") + ")" +
      (capture.gps_time ? ", GPS time " + capture.gps_time : "") +
      ", at " + new Date(capture.unix_ms).toLocaleTimeString());
    if (typeof Dygraph === "undefined") return;
    if (!page.waveformChart) {
      page.waveformChart = new Dygraph(byId("waveform-chart"), rows, {
        labels: ["Sample", "Channel 1", "Channel 2", "Marker"],
        colors: ["#1f5fbf", "#c0392b", "#222222"],
        valueRange: [0, 260],
        series: { Marker: { strokeWidth: 0, drawPoints: true, pointSize: 2 } },
        legend: "follow",
      });
    } else {
      page.waveformChart.updateOptions({ file: rows });
    }
  }

  function showCounters(counters) {
    const body = byId("capture-counters").tBodies[0];
    body.replaceChildren();
    for (const [key, name] of kCaptureKinds) {
      const tr = document.createElement("tr");
      const label = document.createElement("td");
      label.textContent = name;
      const count = document.createElement("td");
      count.textContent = String(counters.captures[key] || 0);
      tr.append(label, count);
      body.appendChild(tr);
    }
    setText("display-clients", String(counters.display_clients));
    const consumers = byId("consumers").tBodies[0];
    consumers.replaceChildren();
    for (const consumer of counters.consumers) {
      const tr = document.createElement("tr");
      for (const text of [consumer.kind.replace("_", " "), consumer.name, consumer.sent, consumer.dropped]) {
        const td = document.createElement("td");
        td.textContent = String(text);
        tr.appendChild(td);
      }
      consumers.appendChild(tr);
    }
    if (counters.consumers.length === 0) {
      const tr = document.createElement("tr");
      const td = document.createElement("td");
      td.colSpan = 4;
      td.className = "note";
      td.textContent = "No per-consumer counters reported";
      tr.appendChild(td);
      consumers.appendChild(tr);
    }
  }

  function showUptime() {
    if (page.startedMs === null) return;
    let seconds = Math.max(0, Math.floor((Date.now() + page.clockOffsetMs - page.startedMs) / 1000));
    const days = Math.floor(seconds / 86400);
    seconds %= 86400;
    const text = String(Math.floor(seconds / 3600)).padStart(2, "0") + ":" +
      String(Math.floor(seconds % 3600 / 60)).padStart(2, "0") + ":" + String(seconds % 60).padStart(2, "0");
    setText("uptime", (days > 0 ? days + " d " : "") + text);
  }

  function showState(state) {
    page.clockOffsetMs = state.now_unix_ms - Date.now();
    page.startedMs = state.started_unix_ms;
    setText("product-line", state.product_line);
    setText("detector-number", state.detector_number === null ? "--" : String(state.detector_number));
    document.title = "Orvan station " + (state.detector_number === null ? "" : state.detector_number);
    showLog(state.session_log);
    showConnections(state.connections);
    showGps(state.gps);
    showActivity(state.activity);
    showCapture(state.capture);
    showCounters(state.counters);
    showUptime();
  }

  function setLink(up) {
    const state = byId("link-state");
    state.textContent = up ? "Live" : "Reconnecting\u2026";
    state.className = up ? "link-up" : "link-down";
  }

  function listen(source, name, handler) {
    source.addEventListener(name, function (event) { handler(JSON.parse(event.data)); });
  }

  function connect() {
    const source = new EventSource("/events");
    page.source = source;
    listen(source, "state", function (state) { showState(state); setLink(true); });
    listen(source, "log", addLogLine);
    listen(source, "connections", showConnections);
    listen(source, "gps", showGps);
    listen(source, "activity", addActivity);
    listen(source, "detector", function (n) { setText("detector-number", String(n)); });
    listen(source, "capture", showCapture);
    listen(source, "counters", showCounters);
    source.onerror = function () {
      setLink(false);
      // The browser retries by itself unless the stream was refused for
      // good; then a fresh one is opened, so a restarted station is found.
      if (source.readyState === EventSource.CLOSED) {
        setTimeout(function () { if (page.source === source) connect(); }, 2000);
      }
    };
  }

  buildBars();
  setInterval(showUptime, 1000);
  connect();
})();
