#!/usr/bin/python3
"""A Modbus RTU master (Debian's python3-pymodbus 3.0), on a serial device or as RTU
frames over a TCP connection.

  rtu_master.py --tcp 127.0.0.1:30001 --read 0 10          prints "registers: v v ..."
  rtu_master.py --serial /dev/ttyUSB0 --write 5=4242       prints "wrote 5 4242"
  rtu_master.py --tcp 127.0.0.1:30001 --repeat 1000        1000 reads of --read in a row

--repeat prints requests, errors, requests per second and the round-trip median and p99,
and checks every answer against the first. Exit status 1 on any error, time-out or
changed answer (no request is retried), 2 for bad arguments.
"""
import argparse
import sys
import time

from pymodbus.client import ModbusSerialClient, ModbusTcpClient
from pymodbus.transaction import ModbusRtuFramer


def connect(args):
    common = dict(framer=ModbusRtuFramer, timeout=args.timeout, retries=0,
                  retry_on_empty=False)
    if args.tcp:
        host, _, port = args.tcp.rpartition(":")
        client = ModbusTcpClient(host, port=int(port), **common)
    else:
        client = ModbusSerialClient(args.serial, baudrate=args.baud, **common)
    if not client.connect():
        print(f"rtu_master: cannot connect to {args.tcp or args.serial}", file=sys.stderr)
        sys.exit(1)
    return client


def read(client, args):
    r = client.read_holding_registers(args.read[0], args.read[1], slave=args.unit)
    if r.isError():
        raise IOError(str(r))
    return r.registers


def percentile(sorted_values, p):
    return sorted_values[min(len(sorted_values) - 1, int(len(sorted_values) * p))]


def repeat(client, args):
    first = read(client, args)
    times = []
    errors = 0
    started = time.perf_counter()
    for _ in range(args.repeat):
        t0 = time.perf_counter()
        try:
            if read(client, args) != first:
                raise IOError("answer changed")
        except Exception as e:  # a time-out or a broken frame: count it and stop
            errors += 1
            print(f"rtu_master: request {len(times) + 1}: {e}", file=sys.stderr)
            break
        times.append(time.perf_counter() - t0)
    total = time.perf_counter() - started
    times.sort()
    if times:
        print(f"{len(times)} requests, {errors} errors, {len(times) / total:.0f} requests/s, "
              f"p50 {percentile(times, 0.5) * 1000:.2f} ms, "
              f"p99 {percentile(times, 0.99) * 1000:.2f} ms", flush=True)
    return errors == 0 and len(times) == args.repeat


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    where = p.add_mutually_exclusive_group(required=True)
    where.add_argument("--tcp", metavar="HOST:PORT", help="RTU frames over TCP")
    where.add_argument("--serial", metavar="PATH", help="serial device")
    p.add_argument("--baud", type=int, default=9600)
    p.add_argument("--unit", type=int, default=1, help="slave address")
    p.add_argument("--timeout", type=int, default=2, help="seconds per answer")
    p.add_argument("--read", nargs=2, type=int, metavar=("ADDR", "COUNT"), default=[0, 10])
    p.add_argument("--write", metavar="ADDR=VALUE")
    p.add_argument("--repeat", type=int, default=0, metavar="N")
    args = p.parse_args()

    client = connect(args)
    try:
        if args.write:
            addr, _, value = args.write.partition("=")
            r = client.write_register(int(addr), int(value), slave=args.unit)
            if r.isError():
                raise IOError(str(r))
            print(f"wrote {int(addr)} {int(value)}", flush=True)
        if args.repeat:
            return 0 if repeat(client, args) else 1
        print("registers: " + " ".join(str(v) for v in read(client, args)), flush=True)
        return 0
    except Exception as e:
        print(f"rtu_master: {e}", file=sys.stderr)
        return 1
    finally:
        client.close()


if __name__ == "__main__":
    sys.exit(main())
