#!/usr/bin/env python3
"""The boundary rule on simulated symbol lists, against the real imports.list.

    check_module_boundary_test.py <imports.list>

What the module takes is given as `nm -C` prints it. A compiler's or the JSON library's new
spelling of the same names must pass with the list unchanged; a name of ours that nobody
allowed must fail, however it is spelled.
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_module_boundary as boundary  # noqa: E402

LISTING = None

SV = "std::basic_string_view<char, std::char_traits<char> >"
STRING = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >"


def json_callback(abi):
    return (f"std::function<bool (int, nlohmann::{abi}::detail::parse_event_t, "
            f"nlohmann::{abi}::basic_json<std::map, std::vector, {STRING}, bool, long, "
            f"unsigned long, double, std::allocator, nlohmann::{abi}::adl_serializer, "
            "std::vector<unsigned char, std::allocator<unsigned char> > >&)> const&")


# What today's compiler and JSON library make of the names the module takes.
TODAY = [
    "typeinfo for zanvo::platform::Backend",
    "zanvo::base::LineLimiter::LineLimiter(unsigned long, zanvo::base::LineLimiter::Wording)",
    f"zanvo::base::LineLimiter::line[abi:cxx11]({SV}, {SV}, std::chrono::time_point<"
    "std::chrono::_V2::steady_clock, std::chrono::duration<long, std::ratio<1l, "
    "1000000000l> > >)",
    "zanvo::base::Url::origin[abi:cxx11]() const",
    f"zanvo::base::Url::parse({SV}, zanvo::base::Url const*)",
    f"zanvo::base::diag({SV})",
    f"zanvo::base::read_json({SV}, unsigned long, {json_callback('json_abi_v3_11_2')})",
    f"zanvo::base::to_ascii_lower[abi:cxx11]({SV})",
    "zanvo::platform::updater::check_bundle(std::filesystem::__cxx11::path const&, "
    "zanvo::platform::updater::BundleIdentity const&)",
]


def respelled(name):
    """The same names as a later compiler and JSON library spell them."""
    return (name.replace("[abi:cxx11]", "[abi:cxx20]")
            .replace("json_abi_v3_11_2", "json_abi_diag_v3_11_3")
            .replace("_V2::steady_clock", "_V3::steady_clock")
            .replace("std::filesystem::__cxx11::path", "std::filesystem::__cxx20::path")
            .replace("unsigned long, zanvo::base::LineLimiter::Wording",
                     "std::size_t, zanvo::base::LineLimiter::Wording"))


class Rule(unittest.TestCase):
    def allowed(self):
        return boundary.read_allowed(LISTING)

    def test_todays_and_respelled_names_pass_unchanged(self):
        for label, names in [("today", TODAY), ("respelled", [respelled(n) for n in TODAY])]:
            with self.subTest(label):
                self.assertEqual(boundary.disallowed(self.allowed(), names), [])
        self.assertNotEqual([respelled(n) for n in TODAY], TODAY, "the respelling changes names")

    def test_names_nobody_allowed_fail(self):
        cases = [
            ("a function of the core", "zanvo::platform::Core::claim(int)"),
            ("a class whose name extends an allowed one",
             f"zanvo::base::UrlPattern::parse({SV})"),
            ("a namespace member beside an allowed function", f"zanvo::base::diag_all({SV})"),
            ("the type information of another class", "typeinfo for zanvo::platform::Window"),
            ("a virtual table", "vtable for zanvo::config::AppConfig"),
            ("a function template, its return type first",
             f"{STRING} zanvo::base::secret<int>[abi:cxx11](int)"),
            ("an operator", "zanvo::platform::operator==(zanvo::platform::Handle, "
             "zanvo::platform::Handle)"),
            ("a variable", "zanvo::config::kSecretKey"),
            ("a new JSON library's spelling does not hide it",
             f"zanvo::config::parse_settings({SV}, {json_callback('json_abi_v3_11_3')})"),
        ]
        for label, name in cases:
            with self.subTest(label):
                self.assertEqual(boundary.disallowed(self.allowed(), [name]), [name])

    def test_names_not_ours_are_left_to_the_linker(self):
        names = [
            f"std::__cxx11::basic_string<char>::_M_construct<char const*>(char const*, "
            "char const*, std::forward_iterator_tag)",
            "nlohmann::json_abi_v3_11_2::detail::exception::name(std::__cxx11::basic_string<"
            "char, std::char_traits<char>, std::allocator<char> > const&, int)",
            # An argument of ours does not make a function ours.
            "std::vector<zanvo::base::Url, std::allocator<zanvo::base::Url> >::~vector()",
            "zanvo::(anonymous namespace)::helper()",
        ]
        self.assertEqual(boundary.disallowed(self.allowed(), names), [])

    def test_qualified_names(self):
        cases = [
            ("zanvo::base::Url::origin[abi:cxx11]() const", "zanvo::base::Url::origin"),
            ("typeinfo name for zanvo::platform::Backend", "zanvo::platform::Backend"),
            (f"{STRING} zanvo::base::f<std::pair<int, int> >(int)", "zanvo::base::f"),
            ("zanvo::base::operator<<(std::ostream&, zanvo::base::Url const&)",
             "zanvo::base::operator<<"),
            ("zanvo::base::Url::operator()(int) const", "zanvo::base::Url::operator()"),
            ("zanvo::platform::Backend::~Backend()", "zanvo::platform::Backend::~Backend"),
        ]
        for demangled, name in cases:
            with self.subTest(demangled):
                self.assertEqual(boundary.qualified_name(demangled), name)

    def test_a_list_entry_must_be_a_qualified_name(self):
        import tempfile
        with tempfile.NamedTemporaryFile("w", suffix=".list", delete=False) as f:
            f.write("zanvo::base::Url\nzanvo::base::Url::parse(std::string_view)\n")
        try:
            with self.assertRaises(SystemExit) as raised:
                boundary.read_allowed(f.name)
            self.assertIn(":2: not a qualified name", str(raised.exception))
        finally:
            os.unlink(f.name)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__.strip().splitlines()[2])
    LISTING = sys.argv.pop(1)
    unittest.main()
