// The boot report page: zoom and hover on the timing diagram, and the
// register writes table with its filters. Plain script, nothing fetched.
"use strict";
(function () {
  const data = JSON.parse(document.getElementById("report-data").textContent);

  function fmtNs(ns) {
    if (ns < 1000) return ns.toFixed(0) + " ns";
    if (ns < 1e6) return (ns / 1e3).toFixed(3) + " us";
    return (ns / 1e6).toFixed(6) + " ms";
  }

  // ---- Timing diagram ----
  const svg = document.getElementById("timeline");
  if (svg) {
    const NS = "http://www.w3.org/2000/svg";
    const end = Number(svg.dataset.end);
    const plotX = Number(svg.dataset.plotX), plotW = Number(svg.dataset.plotW);
    const height = Number(svg.getAttribute("height"));
    const items = Array.from(svg.querySelectorAll("[data-a]")).map(function (el) {
      return { el: el, a: Number(el.dataset.a), b: Number(el.dataset.b),
               kind: el.tagName === "text" ? "text" : (el.classList.contains("in") ? "inst" : "box") };
    });
    let view = { from: 0, to: end };
    const readout = document.getElementById("readout");
    const cursor = document.getElementById("cursor");
    const axis = document.getElementById("axis");

    const px = function (t) { return plotX + (t - view.from) * plotW / (view.to - view.from); };
    const timeAt = function (x) { return view.from + (x - plotX) * (view.to - view.from) / plotW; };

    // A tick's time in the unit of the step, with the decimals it needs.
    function tickText(t, step) {
      const unit = step >= 1e5 ? [1e6, " ms"] : step >= 100 ? [1e3, " us"] : [1, " ns"];
      const decimals = Math.max(0, Math.ceil(-Math.log10(step / unit[0]) - 1e-9));
      return (t / unit[0]).toFixed(decimals) + unit[1];
    }

    function drawAxis() {
      while (axis.firstChild) axis.removeChild(axis.firstChild);
      const span = view.to - view.from;
      let step = Math.pow(10, Math.floor(Math.log10(span / 8)));
      if (span / step > 16) step *= 5; else if (span / step > 8) step *= 2;
      for (let t = Math.ceil(view.from / step) * step; t <= view.to; t += step) {
        const x = px(t);
        const line = document.createElementNS(NS, "line");
        line.setAttribute("class", "tick");
        line.setAttribute("x1", x); line.setAttribute("x2", x);
        line.setAttribute("y1", 16); line.setAttribute("y2", height);
        axis.appendChild(line);
        const label = document.createElementNS(NS, "text");
        label.setAttribute("class", "ticktext");
        label.setAttribute("x", x + 2); label.setAttribute("y", 12);
        label.textContent = tickText(t, step);
        axis.appendChild(label);
      }
    }

    function draw() {
      for (const it of items) {
        const a = px(it.a), b = px(it.b);
        if (it.kind === "box") {
          it.el.setAttribute("x", a.toFixed(2));
          it.el.setAttribute("width", Math.max(0, b - a).toFixed(2));
        } else if (it.kind === "inst") {
          it.el.setAttribute("x", (a - 1.5).toFixed(2));
        } else {
          it.el.setAttribute("x", (Math.max(a, plotX) + 2).toFixed(2));
          // A label shows only where its span has room for it.
          const room = Math.min(b, plotX + plotW) - Math.max(a, plotX);
          it.el.style.display = room > it.el.textContent.length * 5.5 + 4 ? "" : "none";
        }
      }
      drawAxis();
      document.getElementById("view-range").textContent = fmtNs(view.from) + " to " + fmtNs(view.to);
    }

    function zoom(factor, around) {
      const span = Math.max(100, (view.to - view.from) * factor);
      let from = around - (around - view.from) * span / (view.to - view.from);
      from = Math.max(0, Math.min(from, end - span));
      view = { from: from, to: Math.min(end, from + span) };
      draw();
    }

    svg.addEventListener("wheel", function (e) {
      const x = e.offsetX * (svg.viewBox.baseVal.width / svg.clientWidth);
      if (x < plotX) return;
      e.preventDefault();
      zoom(e.deltaY < 0 ? 0.7 : 1 / 0.7, timeAt(x));
    }, { passive: false });
    let drag = null;
    svg.addEventListener("mousedown", function (e) { drag = { x: e.clientX, view: view }; });
    window.addEventListener("mouseup", function () { drag = null; });
    svg.addEventListener("mousemove", function (e) {
      const scale = svg.viewBox.baseVal.width / svg.clientWidth;
      const x = e.offsetX * scale;
      if (drag) {
        const dt = (e.clientX - drag.x) * scale * (drag.view.to - drag.view.from) / plotW;
        const span = drag.view.to - drag.view.from;
        const from = Math.max(0, Math.min(drag.view.from - dt, end - span));
        view = { from: from, to: from + span };
        draw();
      }
      if (x >= plotX) {
        cursor.setAttribute("x1", x); cursor.setAttribute("x2", x);
        const target = e.target.closest ? e.target.closest("[data-a]") : null;
        const title = target && target.querySelector("title");
        readout.textContent = "t = " + fmtNs(timeAt(x)) + (title ? "   " + title.textContent : "");
      }
    });
    svg.addEventListener("dblclick", function (e) {
      const target = e.target.closest ? e.target.closest("[data-a]") : null;
      if (!target) return;
      const a = Number(target.dataset.a), b = Number(target.dataset.b);
      const pad = Math.max(200, (b - a) * 0.1);
      view = { from: Math.max(0, a - pad), to: Math.min(end, b + pad) };
      draw();
    });
    document.getElementById("zoom-in").onclick = function () { zoom(0.5, (view.from + view.to) / 2); };
    document.getElementById("zoom-out").onclick = function () { zoom(2, (view.from + view.to) / 2); };
    document.getElementById("zoom-fit").onclick = function () { view = { from: 0, to: end }; draw(); };
    document.getElementById("writes-from-view").onclick = function () {
      document.getElementById("writes-from").value = (view.from / 1e6).toFixed(6);
      document.getElementById("writes-to").value = (view.to / 1e6).toFixed(6);
      renderWrites();
    };
    draw();
  }

  // ---- Register writes ----
  const writes = data.writes;
  const blockBox = document.getElementById("writes-blocks");
  const LIMIT = 2000;
  writes.blocks.forEach(function (block, k) {
    const label = document.createElement("label");
    const box = document.createElement("input");
    box.type = "checkbox"; box.checked = true; box.value = k; box.onchange = renderWrites;
    label.appendChild(box);
    label.appendChild(document.createTextNode(" " + block + " (" + writes.perBlock[k] + ")"));
    blockBox.appendChild(label);
  });
  ["writes-from", "writes-to", "writes-name"].forEach(function (id) {
    document.getElementById(id).oninput = renderWrites;
  });

  function hex(v, digits) { return "0x" + v.toString(16).padStart(digits, "0"); }
  function esc(text) {
    return String(text).replace(/[&<>"]/g, function (c) {
      return { "&": "&amp;", "<": "&lt;", ">": "&gt;", "\"": "&quot;" }[c];
    });
  }

  function renderWrites() {
    const on = new Set(Array.from(blockBox.querySelectorAll("input:checked")).map(function (b) { return Number(b.value); }));
    const from = parseFloat(document.getElementById("writes-from").value);
    const to = parseFloat(document.getElementById("writes-to").value);
    const name = document.getElementById("writes-name").value.toLowerCase();
    const body = document.getElementById("writes-body");
    const rows = [];
    let matching = 0;
    for (const w of writes.rows) {
      const [t, last, block, nameIndex, where, value, count] = w;
      if (!on.has(block)) continue;
      if (!isNaN(from) && last < from * 1e6) continue;
      if (!isNaN(to) && t > to * 1e6) continue;
      const regName = writes.names[nameIndex];
      if (name && regName.toLowerCase().indexOf(name) < 0) continue;
      ++matching;
      if (rows.length >= LIMIT) continue;
      rows.push("<tr><td class=\"num\">" + fmtNs(t) + "</td><td>" + esc(writes.blocks[block]) + "</td><td>" +
                esc(regName) + "</td><td>" + hex(where, 6) + "</td><td>" + hex(value, 8) + "</td><td class=\"num\">" +
                (count > 1 ? count + " writes to " + fmtNs(last) : "") + "</td></tr>");
    }
    body.innerHTML = rows.join("");
    document.getElementById("writes-count").textContent = matching + " of " + writes.rows.length + " rows" +
      (matching > LIMIT ? " (the first " + LIMIT + " shown: narrow the filter)" : "");
  }
  renderWrites();
  document.body.dataset.rendered = "yes";
})();
