// Corvane Remote: lists the visible monitors with their latest figures and
// recent samples, and the usage monitor, refreshing from the JSON API.
"use strict";

(function () {
  const API = "/api/v1/";
  const SVG_NS = "http://www.w3.org/2000/svg";
  const MIN_REFRESH_MS = 2000;
  const DEFAULT_REFRESH_MS = 3000;
  const NAMED_COLORS = { green: "#2e9e4f", blue: "#2f6fd6" };
  const STATUS_TEXTS = ["Good", "Good", "Good", "Starting", "Warning", "Error", "Unreachable", "Disabled"];

  let refreshMs = DEFAULT_REFRESH_MS;
  let timer = null;
  const cards = new Map(); // uuid -> card elements

  function safeColor(text, fallback) {
    if (typeof text === "string") {
      if (/^#[0-9a-fA-F]{6}$/.test(text)) return text;
      if (Object.prototype.hasOwnProperty.call(NAMED_COLORS, text)) return NAMED_COLORS[text];
    }
    return fallback;
  }

  async function getJson(path) {
    // Revalidated at every poll: an unchanged document costs a 304 and no body.
    const response = await fetch(API + path, { cache: "no-cache", credentials: "same-origin" });
    if (!response.ok) throw new Error(path + ": HTTP " + response.status);
    return response.json();
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function formatBytes(bytes) {
    if (typeof bytes !== "number" || !isFinite(bytes)) return "–";
    const units = ["B", "KB", "MB", "GB", "TB"];
    let value = bytes;
    let unit = 0;
    while (Math.abs(value) >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit += 1;
    }
    return value.toFixed(unit === 0 ? 0 : 1) + " " + units[unit];
  }

  function makeCard(target) {
    const card = element("article", "target");
    card.dataset.uuid = target.uuid;
    const title = element("h3", "description", target.description);
    const figures = element("div", "figures");
    const graph = document.createElementNS(SVG_NS, "svg");
    graph.setAttribute("class", "graph");
    graph.setAttribute("viewBox", "0 0 59 100");
    graph.setAttribute("preserveAspectRatio", "none");
    graph.setAttribute("role", "img");
    const error = element("p", "error");
    error.hidden = true;
    card.append(title, figures, graph, error);
    return { card, title, figures, graph, error, type: target.type };
  }

  function setFigures(entry, parts) {
    entry.figures.replaceChildren();
    for (const part of parts) {
      const span = element("span", "figure");
      const label = element("span", "figure-label", part.label);
      const value = element("span", "figure-value", part.value);
      if (part.color) value.style.color = part.color;
      span.append(label, value);
      entry.figures.append(span);
    }
  }

  function drawLines(svg, series) {
    svg.replaceChildren();
    let max = 0;
    for (const line of series)
      for (const v of line.values) if (v > max) max = v;
    if (max <= 0) max = 1;
    for (const line of series) {
      if (line.values.length < 2) continue;
      const offset = 59 - (line.values.length - 1);
      const points = line.values
        .map((v, i) => (offset + i) + "," + (100 - (Math.max(v, 0) / max) * 96).toFixed(2))
        .join(" ");
      const polyline = document.createElementNS(SVG_NS, "polyline");
      polyline.setAttribute("points", points);
      polyline.setAttribute("stroke", line.color);
      svg.append(polyline);
    }
    const label = series.map((line) => line.name + " " + line.values.length + " samples").join(", ");
    svg.setAttribute("aria-label", label);
    svg.dataset.samples = String(series.length ? series[0].values.length : 0);
  }

  async function refreshTarget(entry, uuid) {
    const [details, graph] = await Promise.all([
      getJson("latestDetails/" + uuid),
      getJson("latestGraphData/" + uuid),
    ]);
    if (entry.type === "bandwidth") {
      const down = safeColor(details.downColor, NAMED_COLORS.green);
      const up = safeColor(details.upColor, NAMED_COLORS.blue);
      setFigures(entry, [
        { label: "↓", value: details.inBytesFormatted || "", color: down },
        { label: "↑", value: details.outBytesFormatted || "", color: up },
      ]);
      // Rows run newest first; the graph draws oldest on the left.
      const rows = Array.isArray(graph.graphData) ? graph.graphData.slice().reverse() : [];
      drawLines(entry.graph, [
        { name: "download", color: safeColor(graph.downColor, down), values: rows.map((r) => r.inBandwidth) },
        { name: "upload", color: safeColor(graph.upColor, up), values: rows.map((r) => r.outBandwidth) },
      ]);
    } else {
      const color = safeColor(details.latencyColor, "#555555");
      setFigures(entry, [{ label: "Latency", value: details.responseTimeFormatted || "", color }]);
      const rows = Array.isArray(graph.graphData) ? graph.graphData : [];
      drawLines(entry.graph, [
        { name: "latency", color: safeColor(graph.latencyColor, NAMED_COLORS.green), values: rows.map((r) => r.latency) },
      ]);
    }
    const status = Number.isInteger(details.status) ? details.status : 3;
    const message = details.errorMessage || "";
    entry.card.dataset.status = String(status);
    entry.error.hidden = status < 4 && !message;
    entry.error.textContent = status >= 4 || message ? (STATUS_TEXTS[status] || "") + (message ? ": " + message : "") : "";
  }

  function renderUsage(usage) {
    const section = document.getElementById("usage");
    if (!usage || usage.usageMonitorEnabled !== true) {
      section.hidden = true;
      return;
    }
    section.hidden = false;
    document.getElementById("usage-target").textContent = usage.usageMonitorTargetDescription || "";
    const rows = [];
    if (typeof usage.daysRemaining === "number" && usage.daysRemaining >= 0) {
      const days = Math.floor(usage.daysRemaining);
      const hours = Math.floor(typeof usage.hoursRemaining === "number" ? usage.hoursRemaining : 0);
      rows.push(["Time remaining", days + (days === 1 ? " day, " : " days, ") + hours + (hours === 1 ? " hour" : " hours")]);
    }
    if (usage.quotaType === "anytime") {
      rows.push(["Downloaded", formatBytes(usage.currentAnytimeUsageDownloadBytes)]);
      rows.push(["Uploaded", formatBytes(usage.currentAnytimeUsageUploadBytes)]);
      rows.push(["Quota", formatBytes(usage.maximumAnytimeQuotaBytes)]);
    } else {
      rows.push(["Peak downloaded", formatBytes(usage.currentPeakUsageDownloadBytes)]);
      rows.push(["Peak uploaded", formatBytes(usage.currentPeakUsageUploadBytes)]);
      rows.push(["Peak quota", formatBytes(usage.maximumPeakQuotaBytes)]);
      rows.push(["Off-peak downloaded", formatBytes(usage.currentOffpeakUsageDownloadBytes)]);
      rows.push(["Off-peak uploaded", formatBytes(usage.currentOffpeakUsageUploadBytes)]);
      rows.push(["Off-peak quota", formatBytes(usage.maximumOffpeakQuotaBytes)]);
    }
    const list = document.getElementById("usage-figures");
    list.replaceChildren();
    for (const [name, value] of rows) list.append(element("dt", "", name), element("dd", "", value));
  }

  async function refresh() {
    const statusLine = document.getElementById("status");
    try {
      const [configuration, usage] = await Promise.all([getJson("configuration"), getJson("usageMonitorData")]);
      const interval = configuration.settings && configuration.settings.refreshInterval;
      refreshMs = Math.max(MIN_REFRESH_MS, Number.isInteger(interval) ? interval * 3 : DEFAULT_REFRESH_MS);
      const targets = Array.isArray(configuration.monitoredTargets) ? configuration.monitoredTargets : [];
      const container = document.getElementById("targets");
      const wanted = new Set(targets.map((t) => t.uuid));
      for (const [uuid, entry] of cards) {
        if (!wanted.has(uuid)) {
          entry.card.remove();
          cards.delete(uuid);
        }
      }
      for (const target of targets) {
        let entry = cards.get(target.uuid);
        if (!entry || entry.type !== target.type) {
          if (entry) entry.card.remove();
          entry = makeCard(target);
          cards.set(target.uuid, entry);
        }
        entry.title.textContent = target.description;
        container.append(entry.card); // keeps the display order
      }
      document.getElementById("empty").hidden = targets.length > 0;
      renderUsage(usage);
      await Promise.all(targets.map((t) => refreshTarget(cards.get(t.uuid), t.uuid).catch(() => {})));
      statusLine.textContent = "Updated " + new Date().toLocaleTimeString();
      document.body.dataset.loaded = "true";
    } catch (error) {
      statusLine.textContent = "Cannot reach Corvane: " + error.message;
    }
    schedule();
  }

  function schedule() {
    if (timer) clearTimeout(timer);
    timer = setTimeout(refresh, refreshMs);
  }

  async function loadMetadata() {
    try {
      const meta = await getJson("metadata");
      const version = meta.corvaneVersion && meta.corvaneVersion !== "Unknown" ? " " + meta.corvaneVersion : "";
      document.getElementById("host").textContent = (meta.corvaneHostname || "") + " · Corvane" + version;
    } catch (error) {
      // the monitors still load without it
    }
  }

  loadMetadata();
  refresh();
})();
