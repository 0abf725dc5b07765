#!/usr/bin/python3
"""A Modbus RTU slave on a serial device (Debian's python3-pymodbus 3.0).

Holding register at address A (0-based) starts as 1000 + A, for A from 0 to 99. Prints
"ready" once the device is open and "write A V" for every value written, so that a caller
sees what the slave holds. Stops on SIGTERM or SIGINT.
"""
import argparse
import asyncio
import signal
import sys

from pymodbus.datastore import (
    ModbusSequentialDataBlock,
    ModbusServerContext,
    ModbusSlaveContext,
)
from pymodbus.server import StartAsyncSerialServer
from pymodbus.transaction import ModbusRtuFramer

REGISTERS = 100


class TracedRegisters(ModbusSequentialDataBlock):
    def setValues(self, address, values):  # pymodbus's name
        super().setValues(address, values)
        values = values if isinstance(values, list) else [values]
        for i, v in enumerate(values):
            print(f"write {address + i} {v}", flush=True)


async def serve(args):
    registers = TracedRegisters(0, [1000 + a for a in range(REGISTERS)])
    store = ModbusSlaveContext(hr=registers, zero_mode=True)
    context = ModbusServerContext(slaves={args.unit: store}, single=False)
    server = await StartAsyncSerialServer(
        context=context,
        framer=ModbusRtuFramer,
        port=args.device,
        baudrate=args.baud,
        parity={"none": "N", "even": "E", "odd": "O"}[args.parity],
        defer_start=True,
    )
    try:
        await server.start()
    except Exception as e:  # pyserial's error names the device and the reason
        print(f"rtu_slave: {e}", file=sys.stderr, flush=True)
        return 1
    if server.transport is None:
        print(f"rtu_slave: cannot open {args.device}", file=sys.stderr, flush=True)
        return 1
    print("ready", flush=True)
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, stop.set)
    await stop.wait()
    await server.shutdown()
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("device", help="serial device or pseudo-terminal")
    p.add_argument("--baud", type=int, default=9600)
    p.add_argument("--parity", choices=("none", "even", "odd"), default="none")
    p.add_argument("--unit", type=int, default=1, help="slave address")
    sys.exit(asyncio.run(serve(p.parse_args())))


if __name__ == "__main__":
    main()
