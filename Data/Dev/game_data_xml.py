"""The XML building blocks of the game data generators: elements, vectors, colours and the engine's name tags."""
import xml.etree.ElementTree as ElementTree


def element(tag, attributes=None, text=None, children=()):
    node = ElementTree.Element(tag, {key: str(value) for key, value in (attributes or {}).items()})
    if text is not None:
        node.text = str(text)
    for child in children:
        node.append(child)
    return node


def values(tag, **children):
    """An element whose children each hold one value as text, in the order given."""
    return element(tag, children=[element(name, text=value) for name, value in children.items()])


def color(tag, red, green, blue, alpha=1.0):
    return element(tag, {"X": red, "Y": green, "Z": blue, "W": alpha})


def murmur3_32(data, seed):
    """MurmurHash3 x86 32-bit, the hash of the engine's name tags."""
    def rotl(x, r):
        return ((x << r) | (x >> (32 - r))) & 0xFFFFFFFF
    c1, c2 = 0xCC9E2D51, 0x1B873593
    h = seed
    blocks = len(data) // 4
    for i in range(blocks):
        k = int.from_bytes(data[i * 4:i * 4 + 4], "little")
        k = rotl((k * c1) & 0xFFFFFFFF, 15) * c2 & 0xFFFFFFFF
        h = (rotl(h ^ k, 13) * 5 + 0xE6546B64) & 0xFFFFFFFF
    tail = data[blocks * 4:]
    k = 0
    for i, byte in enumerate(tail):
        k |= byte << (8 * i)
    if tail:
        h ^= rotl((k * c1) & 0xFFFFFFFF, 15) * c2 & 0xFFFFFFFF
    h ^= len(data)
    h ^= h >> 16
    h = (h * 0x85EBCA6B) & 0xFFFFFFFF
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & 0xFFFFFFFF
    return h ^ (h >> 16)


def name_tag(name):
    """The id the engine gives a name: the hash of its lower-case text, written as the signed number it reads."""
    tag = murmur3_32(name.lower().encode("utf-8"), 0xBADF00D)
    return tag - (1 << 32) if tag >= 1 << 31 else tag


def vec(tag, x, y, z):
    return element(tag, {"X": x, "Y": y, "Z": z})


def text(root):
    ElementTree.indent(root, space="    ")
    return ElementTree.tostring(root, encoding="unicode") + "\n"
