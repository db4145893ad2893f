#!/usr/bin/python3
"""Hosts guessing cashier access codes over the desk's local link, for the desk's tests.

Usage: guessers.py PLAN_FILE, the file holding
  {"url": "ws://HOST:PORT/", "jobs": [{"source": address, "codes": [code, ...]}, ...],
   "concurrency": n, "readyFile": path}
Each job is one WebSocket connection from its source address: it waits for its link id, sends
its codes as "cashier_login" requests at once, reads as many login answers and closes. A job
with "hold": s keeps its connection open that many seconds after its answers, idle (pings are
answered, as every WebSocket stack does). A job with "loop": s instead connects, waits for its
link id (or the close) and closes, again and again for s seconds. Once every holding job has its
link id and every looping job has made its first try, readyFile is written. At most n jobs run at a time, in the order given. Prints one JSON
object:
  {"answers": [[loginStatus, ...] per job], "errors": [text or null per job], "seconds": t,
   "connections": [connections a looping job made, per job]}
Every wait is bounded.
"""
import asyncio
import json
import sys
import time

import websockets

WAIT = 20.0


async def loop_job(url, job, held):
    end = time.monotonic() + job["loop"]
    made = 0
    tried = False
    while time.monotonic() < end:
        try:
            ws = await websockets.connect(url, local_addr=(job["source"], 0), open_timeout=WAIT,
                                          ping_interval=None, max_size=None, compression=None)
            made += 1
            try:
                guid = None
                while guid is None:
                    message = await asyncio.wait_for(ws.recv(), WAIT)
                    if isinstance(message, str):
                        guid = json.loads(message).get("guid")
            finally:
                await asyncio.wait_for(ws.close(), WAIT)
        except Exception:  # refused or closed for room: try again
            await asyncio.sleep(0.05)
        if not tried:
            tried = True
            held()
    return made


async def run_job(url, job, held):
    ws = await websockets.connect(url, local_addr=(job["source"], 0), open_timeout=WAIT,
                                  ping_interval=None, max_size=None, compression=None)
    try:
        guid = None
        while guid is None:
            message = await asyncio.wait_for(ws.recv(), WAIT)
            if isinstance(message, str):
                guid = json.loads(message).get("guid")
        if "hold" in job:
            held()
        for code in job["codes"]:
            await ws.send(json.dumps({"request": "cashier_login", "linkGuid": guid,
                                      "requestData": {"authCode": code}}))
        answers = []
        while len(answers) < len(job["codes"]):
            message = await asyncio.wait_for(ws.recv(), WAIT)
            if isinstance(message, str):
                answer = json.loads(message)
                if answer.get("code") == "cashier_login":
                    answers.append(answer.get("loginStatus"))
        end = time.monotonic() + job.get("hold", 0)
        while time.monotonic() < end:
            try:
                await asyncio.wait_for(ws.recv(), max(0.01, end - time.monotonic()))
            except asyncio.TimeoutError:
                pass
        return answers
    finally:
        await asyncio.wait_for(ws.close(), WAIT)


async def main(plan):
    jobs = plan["jobs"]
    answers = [None] * len(jobs)
    errors = [None] * len(jobs)
    connections = [0] * len(jobs)
    gate = asyncio.Semaphore(plan.get("concurrency", 8))
    holding = [sum(1 for j in jobs if "hold" in j or "loop" in j)]

    def held():
        holding[0] -= 1
        if holding[0] == 0 and plan.get("readyFile"):
            with open(plan["readyFile"], "w") as f:
                f.write("ready\n")

    async def one(i):
        async with gate:
            try:
                if "loop" in jobs[i]:
                    connections[i] = await loop_job(plan["url"], jobs[i], held)
                else:
                    answers[i] = await run_job(plan["url"], jobs[i], held)
            except Exception as e:  # reported, the others go on
                errors[i] = "%s: %s" % (type(e).__name__, e)

    start = time.monotonic()
    await asyncio.gather(*(one(i) for i in range(len(jobs))))
    return {"answers": answers, "errors": errors, "seconds": time.monotonic() - start,
            "connections": connections}


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        result = asyncio.run(main(json.load(f)))
    sys.stdout.write(json.dumps(result) + "\n")
