import math
import os
import random
import stat
import struct
import threading
import zlib

import pytest

import vortanix as vx

REMEDIATION = {
    "E-IO-002": "file is not an vortanix pool; check the path or regenerate it with ExprPool.save_to(path)",
    "E-IO-003": "the file was written by a newer build or is damaged; load it with that build, or regenerate it from source and save it with ExprPool.save_to(path)",
    "E-IO-004": "file was truncated (likely a crash while it was saved); rerun from source and save it again with ExprPool.save_to(path)",
    "E-IO-010": "the file was altered or damaged after it was saved; restore it from a copy or regenerate from source",
}
TRUNCATED = "pool file truncated or incomplete"


# ---------------------------------------------------------------- file builder

def u8(v):
    return struct.pack("<B", v)


def u32(v):
    return struct.pack("<I", v)


def text(s):
    b = s.encode() if isinstance(s, str) else s
    return u32(len(b)) + b


def ids(*xs):
    return u32(len(xs)) + b"".join(u32(x) for x in xs)


def pool_file(records, version=5, count=None):
    n = len(records) if count is None else count
    return b"VTXP" + u32(version) + u32(0) + struct.pack("<Q", n) + b"".join(records)


def checksum(data):
    """The header's checksum field for `data`: zlib's CRC-32 of the file with
    that field zeroed, 0 stored as 0xFFFFFFFF."""
    crc = zlib.crc32(bytes(data[:8]) + b"\0\0\0\0" + bytes(data[12:]))
    return crc or 0xFFFFFFFF


def with_checksum(data):
    return data[:8] + u32(checksum(data)) + data[12:]


def sym(name="x", domain=0, commutative=1, version=5):
    body = u8(domain) + (u8(commutative) if version >= 4 else b"")
    return u8(0) + body + text(name)


def integer(s):
    return u8(1) + text(s)


def rational(n, d):
    return u8(2) + text(n) + text(d)


def flt(prec, s):
    return u8(3) + u32(prec) + text(s)


def pred(code, *args):
    return u8(9) + u8(code) + ids(*args)


@pytest.fixture
def write(tmp_path):
    def _write(data, name="f.pool"):
        path = tmp_path / name
        path.write_bytes(data)
        return str(path)

    return _write


def load_error(path):
    with pytest.raises(vx.IoError) as info:
        vx.ExprPool.load_from(path)
    return info.value


def assert_io_error(path, code, message):
    err = load_error(path)
    assert err.code == code
    assert err.span is None
    remediation = REMEDIATION.get(code)
    assert err.remediation == remediation
    want = f"[{code}] {message}"
    if remediation is not None:
        want += f"\nRemediation: {remediation}"
    assert str(err) == want


def node_count(pool, tmp_path):
    path = tmp_path / "count.pool"
    pool.save_to(str(path))
    return struct.unpack("<Q", path.read_bytes()[12:20])[0]


# ---------------------------------------------------------------- writing

def test_empty_pool_is_a_20_byte_file(tmp_path):
    path = str(tmp_path / "empty.pool")
    vx.ExprPool().save_to(path)
    assert open(path, "rb").read() == with_checksum(pool_file([]))
    loaded = vx.ExprPool.load_from(path)
    assert node_count(loaded, tmp_path) == 0


def test_single_symbol_bytes(tmp_path):
    pool = vx.ExprPool()
    pool.symbol("x")
    path = tmp_path / "x.pool"
    assert pool.save_to(str(path)) is None
    assert path.read_bytes() == bytes.fromhex(
        "56545850" "05000000" "b0404858" "0100000000000000" "00" "00" "01" "01000000" "78"
    )
    assert checksum(path.read_bytes()) == 0x584840B0


def test_float_and_predicate_records_as_written(tmp_path):
    pool = vx.ExprPool()
    half = pool.float(0.5)
    x = pool.symbol("x")
    pool.lt(x, half)
    path = str(tmp_path / "f.pool")
    pool.save_to(path)
    body = open(path, "rb").read()[20:]
    assert body.startswith(flt(53, "8.0000000000000@-1"))
    assert body.endswith(pred(2, 1, 0))  # Lt is stored as code 2


def test_save_replaces_target_and_leaves_no_temporary(tmp_path):
    target = tmp_path / "run.pool"
    target.write_bytes(b"old")
    pool = vx.ExprPool()
    pool.symbol("x")
    pool.save_to(str(target))
    assert sorted(os.listdir(tmp_path)) == ["run.pool"]
    assert len(target.read_bytes()) == 28


def test_save_into_missing_directory(tmp_path):
    path = str(tmp_path / "missing" / "run.pool")
    with pytest.raises(vx.IoError) as info:
        vx.ExprPool().save_to(path)
    assert info.value.code == "E-IO-001"
    assert str(info.value).startswith("[E-IO-001] io error: ")
    assert info.value.remediation is None
    assert not (tmp_path / "missing").exists()


def test_failed_save_keeps_existing_file(tmp_path):
    target = tmp_path / "keep"
    (target / "inside").mkdir(parents=True)  # a non-empty directory cannot be replaced
    with pytest.raises(vx.IoError):
        vx.ExprPool().save_to(str(target))
    assert (target / "inside").is_dir()
    assert sorted(os.listdir(tmp_path)) == ["keep"]


def test_save_refuses_a_target_that_is_not_a_regular_file(tmp_path):
    # Renaming over a FIFO (or a device) would replace it with a regular file.
    fifo = tmp_path / "fifo"
    os.mkfifo(str(fifo))
    os.symlink(str(fifo), str(tmp_path / "link"))
    pool = vx.ExprPool()
    pool.symbol("x")
    for target in ("fifo", "link"):
        with pytest.raises(vx.IoError) as info:
            pool.save_to(str(tmp_path / target))
        assert info.value.code == "E-IO-001"
        assert str(info.value) == "[E-IO-001] io error: the target exists and is not a regular file"
    assert stat.S_ISFIFO(os.stat(str(fifo)).st_mode)
    assert os.path.islink(str(tmp_path / "link"))
    assert sorted(os.listdir(tmp_path)) == ["fifo", "link"]


@pytest.mark.parametrize("length", [252, 255])
def test_save_to_the_longest_file_names(tmp_path, length):
    pool = vx.ExprPool()
    x = pool.symbol("x")
    path = str(tmp_path / ("p" * length))
    pool.save_to(path)
    assert sorted(os.listdir(tmp_path)) == ["p" * length]
    assert node_count(vx.ExprPool.load_from(path), tmp_path) == 1


def test_path_with_nul_byte_names_no_file(tmp_path):
    # The system calls would stop at the NUL and use the shorter path.
    (tmp_path / "a").write_bytes(pool_file([]))
    cut = str(tmp_path / "b") + "\0tail"
    with pytest.raises(vx.IoError) as info:
        vx.ExprPool().save_to(cut)
    assert info.value.code == "E-IO-001"
    assert not (tmp_path / "b").exists()
    assert load_error(str(tmp_path / "a") + "\0tail").code == "E-IO-001"


def test_path_must_be_str(tmp_path):
    with pytest.raises(TypeError, match="path"):
        vx.ExprPool().save_to(tmp_path)
    with pytest.raises(TypeError, match="path"):
        vx.ExprPool.load_from(b"x.pool")


# ---------------------------------------------------------------- round trip

def build(pool):
    """The same construction sequence in any pool: returns its expressions."""
    x = pool.symbol("x")
    a = pool.symbol("A", "complex", False)
    n = pool.symbol("n", vx.Domain.Integer)
    out = [x, a, n, pool.symbol("ünï", "nonzero")]
    out += [pool.integer(-(10**40)), pool.rational(-3, 7), pool.rational(4, 2)]
    out += [pool.float(0.1), pool.float(1 / 3, 200), pool.float(0.1, 10)]
    out += [pool.float(math.inf), pool.float(-math.inf, 64), pool.float(math.nan), pool.float(-0.0)]
    out += [x + n + 1, a * x * a, x ** n, pool.func("f", [n, x]), pool.add([])]
    out += [pool.lt(x, n), pool.pred_and([pool.pred_true(), pool.pred_false()]), pool.pred_not(x)]
    out += [pool.forall(x, pool.ge(x, n)), pool.exists(n, pool.pred_eq(n, x)), pool.big_o(x ** 2)]
    out += [pool.imaginary_unit(), pool.pos_infinity(), pool.pred_or([x]), pool.pred_ne(x, a)]
    return out


def test_round_trip_keeps_ids_and_nodes(tmp_path):
    pool = vx.ExprPool()
    original = build(pool)
    path = str(tmp_path / "run.pool")
    pool.save_to(path)
    loaded = vx.ExprPool.load_from(path)
    assert isinstance(loaded, vx.ExprPool)
    before = node_count(loaded, tmp_path)
    assert before == node_count(pool, tmp_path)
    again = build(loaded)
    # Rebuilding interns nothing new and lands on the same ids (the hash of an
    # expression is a function of its id).
    assert node_count(loaded, tmp_path) == before
    for o, r in zip(original, again):
        assert hash(o) == hash(r)
        assert str(o) == str(r)
        assert o != r  # a restored pool is a new pool
    assert again[13].node() == ["float", "-0"]
    with pytest.raises(vx.PoolError):
        original[0] + again[0]


def test_save_while_threads_intern(tmp_path):
    pool = vx.ExprPool()
    x = pool.symbol("x")
    stop = threading.Event()

    def grow():
        i = 0
        while not stop.is_set() and i < 20000:
            pool.add([x, pool.integer(i)])
            i += 1

    t = threading.Thread(target=grow)
    t.start()
    try:
        for k in range(5):
            path = str(tmp_path / f"c{k}.pool")
            pool.save_to(path)
            vx.ExprPool.load_from(path)
    finally:
        stop.set()
        t.join()


# ---------------------------------------------------------------- reading

def test_missing_file(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError, match="^pool file not found: nope/x.pool$"):
        vx.ExprPool.load_from("nope/x.pool")
    with pytest.raises(FileNotFoundError, match="^pool file not found: missing.pool$"):
        vx.ExprPool.load_from("missing.pool")


def test_lookup_failures_other_than_absence_are_io_errors(tmp_path):
    loop = tmp_path / "loop"
    os.symlink(str(loop), str(loop))
    assert load_error(str(loop)).code == "E-IO-001"
    assert load_error(str(tmp_path / ("n" * 5000))).code == "E-IO-001"
    assert load_error(str(tmp_path)).code == "E-IO-001"
    fifo = tmp_path / "fifo"
    os.mkfifo(str(fifo))
    assert load_error(str(fifo)).code == "E-IO-001"  # refused, not waited on


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads any file")
def test_unreadable_file(write):
    path = write(pool_file([]))
    os.chmod(path, 0)
    assert load_error(path).code == "E-IO-001"


def test_three_bytes_are_truncated_not_bad_magic(write):
    assert_io_error(write(b"VTX"), "E-IO-004", TRUNCATED)


def test_bad_magic(write):
    assert_io_error(write(b"VTXQ" + pool_file([])[4:]), "E-IO-002", "not an vortanix pool file (bad magic)")


@pytest.mark.parametrize("version", [0, 6, 2**32 - 1])
def test_unsupported_versions(write, version):
    assert_io_error(
        write(pool_file([], version=version)),
        "E-IO-003",
        f"unsupported pool file version {version}; this build reads versions 1 to 5",
    )


@pytest.mark.parametrize(
    "version,record,tag",
    [
        (3, u8(13) + u32(0) + u32(0) + u32(0), 13),
        (1, u8(10) + u32(0) + u32(0), 10),
        (1, u8(11) + u32(0) + u32(0), 11),
        (2, u8(12) + u32(0), 12),
        (4, u8(13) + u32(0) + u32(0) + u32(0), 13),
        (5, u8(14), 14),
        (5, u8(255), 255),
    ],
)
def test_unknown_node_tags(write, version, record, tag):
    data = pool_file([sym(version=version), record], version=version)
    assert_io_error(write(data), "E-IO-007", f"pool file has unknown node tag {tag}")


def test_versions_before_4_have_no_commutative_byte(write, tmp_path):
    loaded = vx.ExprPool.load_from(write(pool_file([sym("A", version=3)], version=3)))
    assert loaded.symbol("A").node() == ["symbol", "A"]
    assert node_count(loaded, tmp_path) == 1  # the file's symbol is the commutative one


@pytest.mark.parametrize("flag,commutative", [(0, False), (1, True), (2, True), (255, True)])
def test_commutative_byte(write, tmp_path, flag, commutative):
    loaded = vx.ExprPool.load_from(write(pool_file([sym("A", commutative=flag)], version=4)))
    loaded.symbol("A", commutative=commutative)
    assert node_count(loaded, tmp_path) == 1


def test_unknown_domain_tag(write):
    assert_io_error(write(pool_file([sym(domain=6)])), "E-IO-006", "pool file has unknown domain tag 6")


def test_predicate_codes(write):
    x, y = sym("x"), sym("y")
    loaded = vx.ExprPool.load_from(write(pool_file([x, y, pred(2, 0, 1), pred(0, 0, 1), pred(9)])))
    a, b = loaded.symbol("x"), loaded.symbol("y")
    before = [loaded.lt(a, b), loaded.pred_eq(a, b), loaded.pred_true()]
    assert [e.node()[1] for e in before] == ["lt", "eq", "true"]
    assert_io_error(
        write(pool_file([x, pred(11, 0)]), "bad.pool"), "E-IO-008", "pool file has unknown predicate kind 11"
    )


@pytest.mark.parametrize(
    "record,message",
    [
        (integer("12a"), "integer: 12a"),
        (integer(""), "integer: "),
        (integer("1 2"), "integer: 1 2"),
        (integer("+-5"), "integer: +-5"),
        (rational("x", "2"), "numer: x"),
        (rational("1", "y"), "denom: y"),
        (rational("1", "0"), "denom: 0"),
        (flt(53, "zz"), "float: zz"),
        (flt(53, ""), "float: "),
        (flt(53, "1\0ff"), "float: 1\0ff"),
        (flt(0, "1"), "float: precision 0"),
        (flt(2**31, "1"), "float: precision 2147483648"),
    ],
)
def test_invalid_numerics(write, record, message):
    assert_io_error(write(pool_file([record])), "E-IO-009", f"pool file has invalid numeric: {message}")


@pytest.mark.parametrize(
    "record,label,text",
    [
        (integer("9" * 100_000 + "x"), "integer: ", "9" * 100_000 + "x"),
        (rational("1", "0" * 5000), "denom: ", "0" * 5000),
        (flt(53, "\u00e9" * 1000), "float: ", "\u00e9" * 1000),  # two bytes each: cut between them
        (integer("7" * 79 + "\u20ac"), "integer: ", "7" * 79 + "\u20ac"),
    ],
    ids=["huge integer", "long denominator", "two-byte characters", "three-byte character"],
)
def test_invalid_numerics_echo_at_most_80_bytes(write, record, label, text):
    err = load_error(write(pool_file([record])))
    assert err.code == "E-IO-009"
    raw = text.encode()
    head = raw[:80].decode(errors="ignore")
    want = f"pool file has invalid numeric: {label}{head}... ({len(raw)} bytes)"
    assert str(err) == f"[E-IO-009] {want}"
    assert len(head.encode()) in (79, 80)


def test_numbers_read_back(write, tmp_path):
    loaded = vx.ExprPool.load_from(
        write(pool_file([rational("6", "4"), integer("-12"), flt(53, "1.8"), flt(53, "-@NaN@"),
                         flt(64, "@inf@"), flt(53, "-0"), flt(53, "8.0000000000000@-1"),
                         integer("+7")]))
    )
    assert loaded.rational(3, 2).node() == ["rational", "3", "2"]
    loaded.integer(-12)
    loaded.float(1.5)
    loaded.float(math.inf, 64)
    loaded.float(-0.0)
    loaded.float(0.5)
    loaded.integer(7)
    assert node_count(loaded, tmp_path) == 8


@pytest.mark.parametrize(
    "name",
    [b"\xff", b"\xc3", b"\xc0\x80", b"\xed\xa0\x80", b"ok\xf5\x80\x80\x80"],
    ids=["ff", "cut", "overlong", "surrogate", "beyond"],
)
def test_invalid_utf8_names(write, name):
    assert_io_error(write(pool_file([sym(name)])), "E-IO-005", "pool file contains invalid UTF-8")
    func = u8(7) + text(name) + ids()
    assert_io_error(write(pool_file([func]), "func.pool"), "E-IO-005", "pool file contains invalid UTF-8")
    # Number texts are strings too: bad UTF-8 is reported before parsing.
    for record in (integer(b"1" + name), rational(b"1", name), flt(53, name)):
        assert_io_error(write(pool_file([record]), "num.pool"), "E-IO-005", "pool file contains invalid UTF-8")


@pytest.mark.parametrize(
    "records,count",
    [
        ([sym(), u8(0) + u8(0) + u8(1) + u32(0xFFFFFFFF)], None),  # name longer than the file
        ([sym(), u8(4) + u32(0xFFFFFFFF)], None),  # operand count beyond the file
        ([sym(), u8(8) + u32(0x20000000) + u32(0)], None),  # branch count beyond the file
        ([sym()], 2**64 - 1),  # more records than bytes
        ([sym()], 2),  # file ends before the second record
        ([sym(), u8(6) + u32(0) + u32(1)], None),  # self reference
        ([sym(), u8(6) + u32(0) + u32(7)], None),  # forward reference
        ([sym(), u8(12) + u32(5)], None),
        ([sym("x"), sym("x")], None),  # repeated record would shift every later id
        ([sym("x"), sym("y"), u8(4) + ids(0, 1), u8(4) + ids(0, 1), sym("z")], None),
    ],
    ids=["name", "ids", "branches", "count", "short", "self", "forward", "bigo", "dup", "dup-add"],
)
def test_hostile_structure_is_truncated(write, records, count):
    assert_io_error(write(pool_file(records, count=count)), "E-IO-004", TRUNCATED)


def test_every_truncation_of_a_real_file_is_detected(tmp_path):
    pool = vx.ExprPool()
    build(pool)
    path = tmp_path / "full.pool"
    pool.save_to(str(path))
    data = path.read_bytes()
    cut = tmp_path / "cut.pool"
    for n in range(len(data)):
        cut.write_bytes(data[:n])
        with pytest.raises(vx.IoError) as info:
            vx.ExprPool.load_from(str(cut))
        assert info.value.code == "E-IO-004", n
    # Trailing bytes beyond the last record are never read.
    cut.write_bytes(data + b"garbage")
    assert node_count(vx.ExprPool.load_from(str(cut)), tmp_path) == node_count(pool, tmp_path)


def test_random_corruption_never_escapes_as_another_error(tmp_path):
    pool = vx.ExprPool()
    build(pool)
    path = tmp_path / "full.pool"
    pool.save_to(str(path))
    data = bytearray(path.read_bytes())
    rng = random.Random(20261215)
    bad = tmp_path / "bad.pool"
    codes = set()
    for _ in range(400):
        mutated = bytearray(data)
        for _ in range(rng.randint(1, 4)):
            mutated[rng.randrange(20, len(mutated))] = rng.randrange(256)
        bad.write_bytes(bytes(mutated))
        try:
            vx.ExprPool.load_from(str(bad))
        except vx.IoError as e:
            codes.add(e.code)
        else:
            # The checksum covers every byte a load reads.
            assert mutated == data
    assert codes and codes <= {f"E-IO-{k:03}" for k in range(1, 11)}
    assert "E-IO-010" in codes


# ---------------------------------------------------------------- checksum

def saved(tmp_path):
    pool = vx.ExprPool()
    build(pool)
    path = tmp_path / "full.pool"
    pool.save_to(str(path))
    return path, bytearray(path.read_bytes())


def mutants(data):
    """Single changes that parse as another pool when nothing checks them."""
    count = struct.unpack("<Q", data[12:20])[0]
    lowered = bytearray(data)
    lowered[12:20] = struct.pack("<Q", count - 1)  # a silent prefix
    renamed = bytearray(data)
    renamed[data.index(b"\x01\x00\x00\x00x") + 4] = ord("y")  # symbol x becomes y
    older = bytearray(data)
    older[4:8] = u32(4)  # the same records read as version 4
    return {"count lowered": lowered, "name changed": renamed, "version 4": older}


def test_checksum_refuses_a_file_that_parses_as_another_pool(tmp_path):
    path, data = saved(tmp_path)
    for what, mutated in mutants(data).items():
        path.write_bytes(bytes(mutated))
        err = load_error(str(path))
        assert err.code == "E-IO-010", what
        assert str(err).startswith("[E-IO-010] pool file checksum mismatch (stored "), what
        assert err.remediation == REMEDIATION["E-IO-010"]
        # The same bytes with the checksum field zeroed are read unchecked,
        # and load: only the checksum tells them from the pool saved.
        mutated[8:12] = u32(0)
        path.write_bytes(bytes(mutated))
        assert isinstance(vx.ExprPool.load_from(str(path)), vx.ExprPool), what


def test_stored_checksum_is_zlibs_crc32(tmp_path):
    path, data = saved(tmp_path)
    assert struct.unpack("<I", data[8:12])[0] == checksum(data)
    # A flipped bit in the checksum field itself is refused too.
    data[8] ^= 1
    path.write_bytes(bytes(data))
    assert load_error(str(path)).code == "E-IO-010"


def test_file_saved_without_checksum_still_loads(tmp_path):
    """A file written before the checksum existed (zero in its field) loads
    as the same pool; saving it again adds the checksum."""
    old = os.path.join(os.path.dirname(__file__), "data", "pool_saved_without_checksum.pool")
    data = open(old, "rb").read()
    assert data[8:12] == u32(0)
    loaded = vx.ExprPool.load_from(old)
    fresh = vx.ExprPool()
    want = build(fresh)
    assert node_count(loaded, tmp_path) == node_count(fresh, tmp_path)
    got = build(loaded)
    assert node_count(loaded, tmp_path) == node_count(fresh, tmp_path)
    assert [hash(g) for g in got] == [hash(w) for w in want]
    assert [str(g) for g in got] == [str(w) for w in want]
    again = tmp_path / "again.pool"
    loaded.save_to(str(again))
    resaved = again.read_bytes()
    assert resaved[12:] == data[12:] and resaved[8:12] == u32(checksum(data))
