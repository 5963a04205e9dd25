#!/usr/bin/env python3
"""A TLS file server for download tests that misbehaves on request.

Serves the files of ROOT over HTTPS (HTTP/1.1) with a strong ETag derived from the content and
honours Range with If-Range. The query string selects a fault; a fault given with "times=K"
applies only to the first K requests for that exact path and query, then the file is served
normally (so a retry or a resume can succeed):

  statuses=503,503   answer these statuses first (a short text body), then the file
  truncate=N         announce the full length, send N bytes, close cleanly
  reset=N            announce the full length, send N bytes, reset the connection (SO_LINGER 0)
  length=L           announce Content-Length L whatever the file's size
  chunked=1          chunked transfer coding, no length
  drip=MS            send the body in 20 pieces with MS milliseconds between them
  trickle=1          send the body one byte a second
  stall=N            send N bytes, then send nothing for 30 s
  range206=1         answer 206 with a whole-file Content-Range even without a Range request
  badrange=1         answer a Range request with 206 and a Content-Range starting one byte late
  noetag=1           no ETag and no Last-Modified
  badetag=1          an ETag with a bare CR and a second field after it: "<tag>"\rX-Injected: 1
  rangereset=1       reset every request that carries Range before answering (whatever "times"
                     says), while plain requests are served
  gate=NAME          hold the request until the file ROOT/NAME.open exists

The same faults may be written as a first path segment "~QUERY" (for clients that append their
own path to an origin): "/~noetag=1/catalog.json" serves "catalog.json" without validators. A
request whose If-None-Match equals the file's ETag is answered 304.

A POST to PATH is answered from the script ROOT/PATH.replies.json, a JSON list of replies
{"status": S, "body": TEXT, "headers": {...}, "gate": NAME}, the Nth request taking the Nth
reply and later ones the last (no script: 404). "gate" holds the reply until ROOT/NAME.open
exists. A POST is logged with its "method" and its "body" as text.

Every request is logged before it is answered as one JSON line in ROOT/requests.log:
{"path": ..., "time": <monotonic seconds>, "headers": {...}}. The chosen port is printed on stdout.
"""
import hashlib
import http.server
import json
import os
import socket
import ssl
import struct
import sys
import threading
import time
import urllib.parse

ROOT = sys.argv[1]
CERT, KEY = sys.argv[2], sys.argv[3]
counts = {}
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reset_connection(self):
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        # Every handle on the socket must go for the close to happen now, as a reset.
        self.rfile.close()
        self.connection.close()
        self.close_connection = True

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with lock:
            with open(os.path.join(ROOT, "requests.log"), "a") as log:
                log.write(json.dumps({"path": self.path, "time": time.monotonic(), "method": "POST",
                                      "headers": dict(self.headers.items()),
                                      "body": body.decode("utf-8", "replace")}) + "\n")
            counts[self.path] = counts.get(self.path, 0) + 1
            number = counts[self.path]
        script = os.path.join(ROOT, urllib.parse.urlsplit(self.path).path.lstrip("/") + ".replies.json")
        try:
            with open(script) as f:
                replies = json.load(f)
        except OSError:
            replies = [{"status": 404, "body": ""}]
        reply = replies[min(number, len(replies)) - 1]
        if "gate" in reply:
            gate = os.path.join(ROOT, reply["gate"] + ".open")
            while not os.path.exists(gate):
                time.sleep(0.02)
        data = reply.get("body", "").encode("utf-8")
        self.send_response(reply.get("status", 200))
        for name, value in reply.get("headers", {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query))
        filePath = url.path
        if filePath.startswith("/~"):
            segment, _, rest = filePath[2:].partition("/")
            query.update(urllib.parse.parse_qsl(segment))
            filePath = "/" + rest
        with lock:
            with open(os.path.join(ROOT, "requests.log"), "a") as log:
                log.write(json.dumps({"path": self.path, "time": time.monotonic(),
                                      "headers": dict(self.headers.items())}) + "\n")
            counts[self.path] = counts.get(self.path, 0) + 1
            number = counts[self.path]
        times = int(query.get("times", "1000000"))
        faulty = number <= times

        if "rangereset" in query and self.headers.get("Range"):
            self.reset_connection()
            return

        if "gate" in query:
            gate = os.path.join(ROOT, query["gate"] + ".open")
            while not os.path.exists(gate):
                time.sleep(0.02)

        statuses = [int(s) for s in query.get("statuses", "").split(",") if s]
        if number <= len(statuses):
            body = b"" if statuses[number - 1] == 304 else b"temporarily unavailable\n"
            self.send_response(statuses[number - 1])
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return

        path = os.path.join(ROOT, filePath.lstrip("/"))
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        etag = '"' + hashlib.sha256(data).hexdigest()[:16] + '"'

        if "noetag" not in query and self.headers.get("If-None-Match") == etag:
            self.send_response(304)
            self.send_header("ETag", etag)
            self.end_headers()
            return

        start = 0
        status = 200
        wanted = self.headers.get("Range")
        if wanted and wanted.startswith("bytes=") and wanted.endswith("-"):
            if self.headers.get("If-Range", etag) == etag:
                start = int(wanted[6:-1])
                status = 206
        if not faulty:
            query = {}
        if "range206" in query:
            status = 206
        body = data[start:]

        self.send_response(status)
        if "noetag" not in query:
            self.send_header("ETag", etag + "\rX-Injected: 1" if "badetag" in query else etag)
            self.send_header("Accept-Ranges", "bytes")
        if status == 206:
            first = start + (1 if "badrange" in query and start > 0 else 0)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (first, len(data) - 1, len(data)))
        if "chunked" in query:
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            step = 16384
            for i in range(0, len(body), step):
                piece = body[i:i + step]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", query.get("length", str(len(body))))
        self.end_headers()

        if "truncate" in query:
            self.wfile.write(body[:int(query["truncate"])])
            self.wfile.flush()
            self.close_connection = True
            return
        if "reset" in query:
            self.wfile.write(body[:int(query["reset"])])
            self.wfile.flush()
            time.sleep(0.05)
            self.reset_connection()
            return
        if "stall" in query:
            self.wfile.write(body[:int(query["stall"])])
            self.wfile.flush()
            time.sleep(30)
            self.close_connection = True
            return
        if "trickle" in query:
            for i in range(len(body)):
                self.wfile.write(body[i:i + 1])
                self.wfile.flush()
                time.sleep(1)
            return
        if "drip" in query:
            pause = int(query["drip"]) / 1000.0
            step = max(1, (len(body) + 19) // 20)
            for i in range(0, len(body), step):
                self.wfile.write(body[i:i + step])
                self.wfile.flush()
                time.sleep(pause)
            return
        try:
            self.wfile.write(body)
        except OSError:
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def get_request(self):
        sock, address = self.socket.accept()
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(CERT, KEY)
        context.set_alpn_protocols(["http/1.1"])
        # The handshake runs in the request's thread, so one stuck client stops nobody else.
        return context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def finish_request(self, request, address):
        try:
            request.settimeout(10)
            request.do_handshake()
            request.settimeout(None)
        except (OSError, ssl.SSLError):
            return
        super().finish_request(request, address)

    def handle_error(self, request, address):
        pass


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
