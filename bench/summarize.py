#!/usr/bin/env python3
"""Prints the kernel benchmarks' medians beside their references, as ratios."""
import json
import sys

URLS = ["panel address", "hand-off address", "bare host", "userinfo, port, dot segments"]
ADMISSIONS = ["first grant (app host)", "subdomain grant", "refused (other host)"]


def main(path):
    with open(path) as f:
        report = json.load(f)
    medians = {}
    for b in report["benchmarks"]:
        if b.get("aggregate_name", "median") == "median":
            medians[b.get("run_name", b["name"])] = b
    print(f"# {report['context']['date']}, {report['context']['num_cpus']} CPUs, "
          f"load average {', '.join(f'{x:.1f}' for x in report['context'].get('load_avg', []))}")

    memcpy = medians["memcpy_2MiB_text"]["bytes_per_second"] / 1e9
    for name, label in [("decode_base64_2MiB", "2 MiB chunk"),
                        ("decode_base64_2MiB_lines", "2 MiB chunk in 76-column lines")]:
        rate = medians[name]["bytes_per_second"] / 1e9
        verdict = "meets" if rate >= 1 else "MISSES"
        print(f"decode_base64, {label}: {rate:.2f} GB/s of base64 text "
              f"({rate * 3 / 4:.2f} GB/s decoded); memcpy of the same bytes {memcpy:.1f} GB/s; "
              f"ratio {rate / memcpy:.3f}; {verdict} the 1 GB/s target")

    for i, label in enumerate(URLS):
        parse = medians[f"url_parse/{i}"]["items_per_second"]
        copy = medians[f"string_copy/{i}"]["items_per_second"]
        print(f"URL parse, {label}: {parse / 1e6:.2f} M/s; string copy of the same text "
              f"{copy / 1e6:.1f} M/s; ratio {parse / copy:.3f}")

    copy = medians["string_copy/0"]["items_per_second"]
    for i, label in enumerate(ADMISSIONS):
        check = medians[f"admission_check/{i}"]["items_per_second"]
        print(f"admission check, {label}: {check / 1e6:.2f} M/s; string copy "
              f"{copy / 1e6:.1f} M/s; ratio {check / copy:.3f}")


if __name__ == "__main__":
    main(sys.argv[1])
