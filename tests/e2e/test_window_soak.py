"""The real game driven in a real window for a while, its resident memory sampled every second:
after warm-up it stays flat. VELMORA_WINDOW_SOAK_SECONDS sets the length (20 by default; the long
run is 600)."""
import os
import random
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import xsession  # noqa: E402

SECONDS = float(os.environ.get("VELMORA_WINDOW_SOAK_SECONDS", "20"))
KEYS = ["Up", "Down", "Left", "Right", "space", "a", "s"]


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


class WindowSoak(unittest.TestCase):
    def test_memory_stays_flat_while_driving(self):
        rng = random.Random(1214)
        with xsession.display() as env:
            game = xsession.start_game(env, extra_env={"ALSOFT_DRIVERS": "null"})
            held = set()
            try:
                with xsession.evidence(self, env, game):
                    window = xsession.find_window(env)
                    self.assertIsNotNone(window)
                    xsession.run(env, "xdotool", "windowactivate", "--sync", window)
                    samples, started, next_sample = [], time.monotonic(), 0.0
                    while time.monotonic() - started < SECONDS:
                        # Change one key about every quarter of a second: both cars, every key.
                        key = rng.choice(KEYS)
                        action = "keyup" if key in held else "keydown"
                        xsession.run(env, "xdotool", action, key)
                        held.symmetric_difference_update({key})
                        time.sleep(0.25)  # the soak's pace, as a player's hands
                        if time.monotonic() - started >= next_sample:
                            self.assertIsNone(game.poll(), "the game ended")
                            samples.append(resident_kib(game.pid))
                            next_sample += 1.0
                    for key in held:
                        xsession.run(env, "xdotool", "keyup", key)
                    xsession.close_window(env, window)
                    status, err = xsession.finish(game)
                    self.assertEqual(status, 0, err)
            finally:
                xsession.kill(game)
        warm = samples[len(samples) // 4:]
        growth = max(warm) - warm[0]
        print(f"\nRSS over {SECONDS:.0f} s, {len(samples)} samples: start {samples[0]} KiB, after warm-up "
              f"{warm[0]} KiB, highest {max(warm)} KiB, last {warm[-1]} KiB (growth {growth} KiB)")
        self.assertLess(growth, 4096, "resident memory keeps growing")


if __name__ == "__main__":
    unittest.main()
