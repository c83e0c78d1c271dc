"""An outside reader and writer of MIDI files for the exchange tests (Debian's python3-mido).

  mido_tool.py describe FILE     prints the file as JSON: type, ticks per beat, and per track
                                 its events at absolute ticks
  mido_tool.py fixtures FOLDER   writes the import fixtures the tests read back
"""
import json
import sys

import mido


def describe(path):
    midi = mido.MidiFile(path)
    tracks = []
    for track in midi.tracks:
        tick, events = 0, []
        for msg in track:
            tick += msg.time
            if msg.type in ("note_on", "note_off"):
                events.append([tick, msg.type, msg.channel + 1, msg.note, msg.velocity])
            elif msg.type == "set_tempo":
                events.append([tick, "tempo", msg.tempo])
            elif msg.type == "time_signature":
                events.append([tick, "time", "%d/%d" % (msg.numerator, msg.denominator)])
            elif msg.type == "track_name":
                events.append([tick, "name", msg.name])
            elif msg.type == "end_of_track":
                events.append([tick, "end"])
            else:
                events.append([tick, msg.type])
        tracks.append(events)
    print(json.dumps({"type": midi.type, "ticks": midi.ticks_per_beat, "tracks": tracks}))


def track_of(events, zero_velocity_off=False):
    """events: (tick, note, velocity, length) on channel 10, plus ("tempo", tick, bpm) and
    ("end", tick). Note-offs are note-ons of velocity 0 when zero_velocity_off is set, so the
    whole track runs on one status byte (mido writes running status)."""
    timed = []
    for e in events:
        if e[0] == "tempo":
            timed.append((e[1], 0, mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(e[2]), time=0)))
        elif e[0] == "end":
            continue
        else:
            tick, note, velocity, length = e
            timed.append((tick, 2, mido.Message("note_on", channel=9, note=note, velocity=velocity)))
            off = (mido.Message("note_on", channel=9, note=note, velocity=0) if zero_velocity_off
                   else mido.Message("note_off", channel=9, note=note, velocity=64))
            timed.append((tick + length, 1, off))
    timed.sort(key=lambda t: (t[0], t[1]))
    track, now = mido.MidiTrack(), 0
    for tick, _, msg in timed:
        track.append(msg.copy(time=tick - now))
        now = tick
    end = [e[1] for e in events if e[0] == "end"]
    track.append(mido.MetaMessage("end_of_track", time=max(end[0] - now, 0) if end else 0))
    return track


def fixtures(folder):
    # Type 0 at 96 ticks a quarter, running status throughout; notes of the plain map only
    # (39, 44, 47 have no General MIDI voice) and a velocity on each side of the accent line.
    f = mido.MidiFile(type=0, ticks_per_beat=96)
    f.tracks.append(track_of([("tempo", 0, 100), (0, 39, 100, 6), (12, 44, 127, 6), (13, 47, 111, 6),
                              (24, 36, 110, 6), ("end", 384)], zero_velocity_off=True))
    f.save(folder + "/plain-type0-96.mid")

    # Type 1 at 480: a tempo track with a later tempo change, General MIDI notes, note-offs
    # as note-off messages, a hit in the third bar.
    f = mido.MidiFile(type=1, ticks_per_beat=480)
    f.tracks.append(track_of([("tempo", 0, 90), ("tempo", 1920, 140), ("end", 1920)]))
    f.tracks.append(track_of([(0, 46, 64, 60), (60, 56, 100, 60), (61, 54, 100, 60), (3840, 50, 90, 60),
                              ("end", 4000)]))
    f.save(folder + "/gm-type1-480.mid")

    # Type 1 at 960, no tempo, notes off the grid and several on one step: an accent beats
    # a plain hit, the louder of two plain hits wins; the end of track makes it 4 bars.
    f = mido.MidiFile(type=1, ticks_per_beat=960)
    f.tracks.append(track_of([(0, 36, 50, 30), (10, 36, 70, 30), (100, 36, 120, 10), (110, 36, 60, 5),
                              (120, 37, 90, 30), (121, 38, 90, 30), (239, 40, 90, 30),
                              ("end", 4 * 3840)]))
    f.save(folder + "/offgrid-type1-960.mid")

    # Timing in SMPTE frames (25 frames a second, 40 ticks a frame).
    f = mido.MidiFile(type=1, ticks_per_beat=-(25 << 8) + 40)
    f.tracks.append(track_of([(0, 36, 100, 10)]))
    f.save(folder + "/smpte.mid")

    # Nothing either note map plays: notes far outside both, a program change.
    f = mido.MidiFile(type=1, ticks_per_beat=96)
    track = track_of([(0, 20, 100, 10), (96, 90, 100, 10)])
    track.insert(0, mido.Message("program_change", channel=0, program=5))
    f.tracks.append(track)
    f.save(folder + "/no-drums.mid")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "describe":
        describe(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] == "fixtures":
        fixtures(sys.argv[2])
    else:
        sys.exit(__doc__)
