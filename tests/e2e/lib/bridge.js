// A small client for the browser-mode bridge: operations as
// POST /api/call/<Operation> with a JSON array body and the bearer token.

import http from "node:http";

// One HTTP exchange with 127.0.0.1:port; `headers` may override Host.
export function request(port, { method = "POST", path, headers = {}, body = undefined, timeoutMs = 30_000 }) {
  return new Promise((resolve, reject) => {
    const payload = body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body);
    const req = http.request(
      {
        host: "127.0.0.1",
        port,
        method,
        path,
        headers: {
          Host: `127.0.0.1:${port}`,
          ...(payload !== undefined ? { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(payload) } : {}),
          ...headers,
        },
        timeout: timeoutMs,
      },
      (res) => {
        let text = "";
        res.setEncoding("utf8");
        res.on("data", (d) => (text += d));
        res.on("end", () => {
          let json;
          try {
            json = JSON.parse(text);
          } catch {
            json = undefined;
          }
          resolve({ status: res.statusCode, headers: res.headers, text, json });
        });
      },
    );
    req.on("timeout", () => req.destroy(new Error(`${method} ${path}: no answer in ${timeoutMs} ms`)));
    req.on("error", reject);
    if (payload !== undefined) req.write(payload);
    req.end();
  });
}

export class Bridge {
  constructor({ port, token }) {
    this.port = port;
    this.token = token;
  }

  // Calls an operation; resolves with its result, rejects on any status but 200.
  async call(op, ...args) {
    const res = await request(this.port, {
      path: `/api/call/${op}`,
      headers: { Authorization: `Bearer ${this.token}` },
      body: args,
    });
    if (res.status !== 200) throw new Error(`${op}: HTTP ${res.status} ${res.text}`);
    return res.json;
  }
}
