#!/usr/bin/python3
"""Hosts guessing cashier access codes over the desk's local link, for the desk's tests.

Usage: guessers.py PLAN_FILE, the file holding
  {"url": "ws://HOST:PORT/", "jobs": [{"source": address, "codes": [code, ...]}, ...],
   "concurrency": n}
Each job is one WebSocket connection from its source address: it waits for its link id, sends
its codes as "cashier_login" requests at once, reads as many login answers and closes. At most
n jobs run at a time, in the order given. Prints one JSON object:
  {"answers": [[loginStatus, ...] per job], "errors": [text or null per job], "seconds": t}
Every wait is bounded.
"""
import asyncio
import json
import sys
import time

import websockets

WAIT = 20.0


async def run_job(url, job):
    ws = await websockets.connect(url, local_addr=(job["source"], 0), open_timeout=WAIT,
                                  ping_interval=None, max_size=None, compression=None)
    try:
        guid = None
        while guid is None:
            message = await asyncio.wait_for(ws.recv(), WAIT)
            if isinstance(message, str):
                guid = json.loads(message).get("guid")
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
        return answers
    finally:
        await asyncio.wait_for(ws.close(), WAIT)


async def main(plan):
    jobs = plan["jobs"]
    answers = [None] * len(jobs)
    errors = [None] * len(jobs)
    gate = asyncio.Semaphore(plan.get("concurrency", 8))

    async def one(i):
        async with gate:
            try:
                answers[i] = await run_job(plan["url"], jobs[i])
            except Exception as e:  # reported, the others go on
                errors[i] = "%s: %s" % (type(e).__name__, e)

    start = time.monotonic()
    await asyncio.gather(*(one(i) for i in range(len(jobs))))
    return {"answers": answers, "errors": errors, "seconds": time.monotonic() - start}


if __name__ == "__main__":
    with open(sys.argv[1]) as f:
        result = asyncio.run(main(json.load(f)))
    sys.stdout.write(json.dumps(result) + "\n")
