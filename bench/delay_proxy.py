#!/usr/bin/env python3
"""A loopback TCP proxy that holds every chunk DELAY_MS before passing it on,
in each direction, as a database across a slow network would look to the
program. The order of bytes is kept; the bandwidth is not limited.

Usage: delay_proxy.py LISTEN_PORT TARGET DELAY_MS
  TARGET is HOST:PORT or the path of a Unix socket.
Prints "ready PORT" once it listens (PORT 0 picks a free one)."""
import asyncio
import sys


async def pipe(reader, writer, delay):
    queue = asyncio.Queue()
    loop = asyncio.get_running_loop()

    async def send():
        while True:
            due, data = await queue.get()
            if data is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            writer.write(data)
            await writer.drain()
        writer.close()

    sender = asyncio.create_task(send())
    try:
        while data := await reader.read(65536):
            queue.put_nowait((loop.time() + delay, data))
    except ConnectionError:
        pass
    queue.put_nowait((0, None))
    try:
        await sender
    except ConnectionError:
        pass


async def main():
    listen_port, target, delay = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]) / 1000

    async def connect():
        if target.startswith("/"):
            return await asyncio.open_unix_connection(target)
        host, port = target.rsplit(":", 1)
        return await asyncio.open_connection(host, int(port))

    async def serve(client_reader, client_writer):
        try:
            server_reader, server_writer = await connect()
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer, delay),
                             pipe(server_reader, client_writer, delay))

    server = await asyncio.start_server(serve, "127.0.0.1", listen_port)
    print("ready", server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
