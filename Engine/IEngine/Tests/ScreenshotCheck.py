"""The application's screenshot against a capture of its window: the same size and the same picture.

Usage: ScreenshotCheck.py <screenshot.png> <window.png>
Exit 0 when every channel of every pixel is within 3 levels (the screenshot goes through a 16-bit float
target, the window through the 8-bit back buffer), else 1 with what differs.
"""
import sys

from PIL import Image, ImageChops


def main():
    shot = Image.open(sys.argv[1]).convert("RGB")
    window = Image.open(sys.argv[2]).convert("RGB")
    if shot.size != window.size:
        print(f"screenshot {shot.size[0]}x{shot.size[1]}, window {window.size[0]}x{window.size[1]}")
        return 1
    difference = ImageChops.difference(shot, window)
    worst = max(high for _, high in difference.getextrema())
    if worst > 3:
        box = difference.point(lambda v: 255 if v > 3 else 0).getbbox()
        print(f"screenshot and window differ by up to {worst} levels within {box}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
