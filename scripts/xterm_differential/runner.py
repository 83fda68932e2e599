"""A batch of streams over several xterms at once, and its summary."""
import json
import multiprocessing
import os
import signal
import sys
import time
import traceback

from . import compare, kestrum, quirks, streams
from .shrink import Shrinker
from .xterm import VirtualDisplay, XtermError


def size_of(arguments, index):
    return arguments.sizes[index % len(arguments.sizes)]


def worker(number, arguments, results):
    # Ended from outside, the worker still closes its xterms and its display.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    display = None
    terminals = None
    try:
        display = VirtualDisplay(arguments.displays + number)
        terminals = compare.Terminals(display.name, arguments.build)
        for index in range(arguments.start + number, arguments.start + arguments.count, arguments.jobs):
            size = size_of(arguments, index)
            tokens = streams.stream(arguments.seed, index, *size, arguments.without)
            results.put(check(terminals, arguments, index, size, tokens))
    except Exception:  # the main process reports it and stops
        results.put({'crash': traceback.format_exc()})
    finally:
        if terminals:
            terminals.close()
        if display:
            display.close()
        results.put(None)


def kinds(found):
    return sorted({field for items in found.values() for _, field, _, _ in items})


def check(terminals, arguments, index, size, tokens):
    """One stream: nothing, or what differs, shrunk when asked, with its quirk or class."""
    data = b''.join(tokens)
    result = {'index': index}
    try:
        xterm, screens = terminals.run(data, size, kestrum.VARIANTS)
    except XtermError as error:
        # xterm itself failed on the stream twice (it ends on some streams): listed, not compared.
        result.update({'size': '%dx%d' % size, 'stream': streams.printable(data), 'xterm_failed': str(error)})
        return result
    found = compare.differences(xterm, screens, size[0])
    if not found:
        return result
    variant = kestrum.VARIANTS[0] if kestrum.VARIANTS[0] in found else next(iter(found))
    result.update({'size': '%dx%d' % size, 'stream': streams.printable(data), 'kinds': kinds(found),
                   'variants': [kestrum.label(v) for v in found],
                   'difference': compare.describe(size, xterm, screens, variant)})
    if arguments.shrink:
        shrinker = Shrinker(terminals, size, variant, {variant: found[variant]})
        small = b''.join(shrinker.shrink(tokens))
        xterm, screens = terminals.run(small, size, kestrum.VARIANTS)
        found = compare.differences(xterm, screens, size[0])
        shown = variant if variant in found else next(iter(found), variant)
        result.update({'minimal': streams.printable(small), 'shrink_runs': shrinker.runs,
                       'kinds': kinds(found),
                       'minimal_variants': [kestrum.label(v) for v in found],
                       'minimal_difference': compare.describe(size, xterm, screens, shown)})
    shown = result.get('minimal', result['stream'])
    result['quirk'] = quirks.match(shown, result['kinds'])
    result['class'] = next((name for name, pattern in arguments.known if pattern.search(shown)), None)
    return result


def only_wraps(result):
    return result['kinds'] == ['wraps']


def run(arguments, out):
    """Runs the batch; the exit status: 0 when nothing but xterm's quirks differed."""
    results = multiprocessing.Queue()
    workers = [multiprocessing.Process(target=worker, args=(n, arguments, results))
               for n in range(arguments.jobs)]
    started = time.time()
    for process in workers:
        process.start()
    done = 0
    groups = {}
    running = len(workers)
    counts = {'quirk': 0, 'wraps': 0, 'other': 0}
    failed = []
    crashed = 0
    with open(os.path.join(out, 'differences.jsonl'), 'w') as log:
        while running:
            result = results.get()
            if result is None:
                running -= 1
                continue
            if 'crash' in result:
                # The other workers go on; their streams still count, this worker's rest does not.
                print(result['crash'], file=sys.stderr, flush=True)
                crashed += 1
                continue
            done += 1
            if 'xterm_failed' in result:
                failed.append(result)
                log.write(json.dumps(result, ensure_ascii=False) + '\n')
            if 'difference' in result:
                counts['quirk' if result['quirk'] else 'wraps' if only_wraps(result) else 'other'] += 1
                key = result['quirk'] or result['class'] or result.get('minimal', result['stream'])
                groups.setdefault(key, []).append(result)
                log.write(json.dumps(result, ensure_ascii=False) + '\n')
                log.flush()
            if done % 500 == 0:
                print('%d streams, %d differ (%d xterm quirks, %d in line ends only), %.1f streams/s' % (
                    done, sum(counts.values()), counts['quirk'], counts['wraps'],
                    done / (time.time() - started)), flush=True)
    for process in workers:
        process.join()
    summary = summarise(arguments, done, time.time() - started, counts, groups, failed)
    with open(os.path.join(out, 'summary.txt'), 'w') as file:
        file.write('\n'.join(summary) + '\n')
    print('\n'.join(summary[:summary.index('')]))
    print('details: ' + os.path.join(out, 'summary.txt'))
    if crashed:
        print('%d of %d workers failed: their remaining streams did not run' % (crashed, arguments.jobs))
        return 2
    failing = counts['other'] + (0 if arguments.ignore_wraps else counts['wraps'])
    return 1 if failing else 0


def summarise(arguments, done, elapsed, counts, groups, failed):
    summary = ['%d streams (seed %d, from %d, %s) in %.0f s: %.1f streams/s' % (
        done, arguments.seed, arguments.start, ','.join('%dx%d' % s for s in arguments.sizes), elapsed,
        done / max(elapsed, 0.001)),
        '%d differ: %d xterm quirks, %d only in which lines run on into the next, %d others' % (
            sum(counts.values()), counts['quirk'], counts['wraps'], counts['other'])]
    if failed:
        summary.append('%d streams on which xterm itself failed (not compared): %s' % (
            len(failed), ', '.join('%d (%s)' % (r['index'], r['size']) for r in failed[:20])))
    if arguments.known:
        named = sum(1 for members in groups.values() for member in members
                    if member['class'] and not member['quirk'])
        summary.append('%d of them in the classes of %s' % (named, arguments.known_path))
    summary.append('')

    def order(item):
        key, members = item
        return (bool(members[0]['quirk']), all(only_wraps(m) for m in members), -len(members))

    for key, members in sorted(groups.items(), key=order):
        first = members[0]
        label = 'quirk ' if first['quirk'] else 'class ' if first['class'] else ''
        if all(only_wraps(m) for m in members):
            label += '(line ends only) '
        summary.append('%d x %s%s' % (len(members), label, key))
        summary.append('  e.g. stream %d (%s): %s' % (first['index'], first['size'],
                                                   first.get('minimal', first['stream'])))
        summary += ['  ' + line for line in first.get('minimal_difference', first['difference'])]
        summary.append('')
    return summary
