"""Writes the Windows package manager's (winget) manifest of a built setup: the three YAML files
of the community repository's layout, schema 1.6 (version, default locale, installer), beside
the program.

    python3 winget-manifest.py --identifier ID --version V --name NAME --publisher P
                               --product-code KEY --url URL INSTALL.EXE

The build runs it right after the program is signed, so that InstallerSha256 is the hash of the
file users download. The architecture is read from the program's own header. Each file is
written beside itself and put in place in one step, so that a manifest is never half there.
Standard library only: building a setup needs no YAML package (the CI check parses the files
with one, scripts/check-winget-manifest).
"""

import argparse
import hashlib
import os
import re
import struct
import sys

MANIFEST_VERSION = "1.6.0"
LOCALE = "en-US"
SCHEMA = "https://aka.ms/winget-manifest.{}.1.6.0.schema.json"

# IMAGE_FILE_HEADER.Machine of the programs the build makes.
ARCHITECTURES = {0x014C: "x86", 0x8664: "x64"}

# The setup's exit codes that winget can put into words (README, "Deploying to many
# workstations"). A silent run (/S) answers each of them; an interactive one only when winget
# passes /LOG= (--log), and otherwise 0 or 3. Left out, as the schema's list has no word for
# them: 1 (a target failed, the others are installed), 4 (the setup is damaged; winget checks the
# hash before it runs anything) and 5 (no private temporary folder, or the payload could not be
# written to it: a full or an unwritable folder alike).
EXPECTED_RETURN_CODES = [
    # Nothing to install: with /S, no 3ds Max release the setup has plug-ins for was found.
    (2, "missingDependency"),
    (3, "invalidParameter"),
    (6, "diskFull"),
    # A plug-in file is held by its host; nothing was changed.
    (7, "fileInUse"),
    # The toolbox folder could not take the run's journal, most often a full disk; nothing was
    # changed.
    (8, "diskFull"),
]

SHORT_DESCRIPTION = ("Plug-ins for Autodesk 3ds Max and 3ds Max Design (releases 9 to 2011, "
                     "32- and 64-bit) and the Ostrel SDK")


def scalar(value):
    """A YAML scalar: plain where nothing in it can be read otherwise, single-quoted everywhere
    else, so that a version such as 1.0 stays a string."""
    if re.search(r"[\x00-\x1f\x7f]", value):
        raise ValueError("a manifest value holds a control character: %r" % value)
    plain = re.fullmatch(r"[A-Za-z/][A-Za-z0-9 ._,()/+-]*", value) and not value.endswith(" ")
    if plain and value.lower() not in ("y", "n", "yes", "no", "on", "off", "true", "false", "null"):
        return value
    return "'" + value.replace("'", "''") + "'"


def architecture(program):
    with open(program, "rb") as f:
        head = f.read(4096)
    if head[:2] != b"MZ":
        raise ValueError("%s is not a Windows program" % program)
    pe = struct.unpack_from("<I", head, 0x3C)[0]
    if head[pe:pe + 4] != b"PE\0\0":
        raise ValueError("%s has no PE header" % program)
    machine = struct.unpack_from("<H", head, pe + 4)[0]
    if machine not in ARCHITECTURES:
        raise ValueError("%s is built for machine 0x%04x" % (program, machine))
    return ARCHITECTURES[machine]


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest().upper()


def document(kind, lines):
    return "# yaml-language-server: $schema={}\n\n{}\nManifestType: {}\nManifestVersion: {}\n".format(
        SCHEMA.format(kind), "\n".join(lines), kind, MANIFEST_VERSION)


def head(args):
    return ["PackageIdentifier: " + scalar(args.identifier), "PackageVersion: " + scalar(args.version)]


def version_manifest(args):
    return document("version", head(args) + ["DefaultLocale: " + LOCALE])


def locale_manifest(args):
    return document("defaultLocale", head(args) + [
        "PackageLocale: " + LOCALE,
        "Publisher: " + scalar(args.publisher),
        "PackageName: " + scalar(args.name),
        "License: Proprietary",
        "ShortDescription: " + scalar(SHORT_DESCRIPTION),
    ])


def installer_manifest(args, program):
    lines = head(args) + [
        "InstallerType: exe",
        "Scope: machine",
        # The setup's manifest asks for administrator rights: Windows prompts when winget runs it.
        "ElevationRequirement: elevatesSelf",
        "InstallModes:",
        "- interactive",
        "- silent",
        "- silentWithProgress",
        "InstallerSwitches:",
        # /S shows no window at all: the setup has no unattended mode with a progress bar.
        "  Silent: /S",
        "  SilentWithProgress: /S",
        # A deployment pins its version: no update check (which /S skips as well).
        "  Interactive: " + scalar("-nocheck"),
        "  Log: " + scalar('/LOG="<LOGPATH>"'),
        # Each target goes into its host's folder; there is no one folder to choose.
        "UnsupportedArguments:",
        "- location",
        # The setup replaces the previous installation itself.
        "UpgradeBehavior: install",
        "ExpectedReturnCodes:",
    ]
    for code, response in EXPECTED_RETURN_CODES:
        lines += ["- InstallerReturnCode: %d" % code, "  ReturnResponse: " + response]
    lines += [
        "ProductCode: " + scalar(args.product_code),
        "AppsAndFeaturesEntries:",
        "- DisplayName: " + scalar(args.name),
        "  Publisher: " + scalar(args.publisher),
        # No DisplayVersion: the entry's is the package's version, and the schema's documentation
        # asks for it to be left out then.
        "  ProductCode: " + scalar(args.product_code),
        "Installers:",
        "- Architecture: " + architecture(program),
        "  InstallerUrl: " + scalar(args.url),
        "  InstallerSha256: " + sha256(program),
    ]
    return document("installer", lines)


def write(path, text):
    partial = path + ".partial"
    with open(partial, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(partial, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--identifier", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--publisher", required=True)
    parser.add_argument("--product-code", required=True)
    parser.add_argument("--url", required=True)
    parser.add_argument("program")
    args = parser.parse_args()
    folder = os.path.dirname(os.path.abspath(args.program))
    base = os.path.join(folder, args.identifier)
    try:
        files = [
            (base + ".installer.yaml", installer_manifest(args, args.program)),
            (base + ".locale." + LOCALE + ".yaml", locale_manifest(args)),
            (base + ".yaml", version_manifest(args)),
        ]
    except (OSError, ValueError) as e:
        print("winget-manifest: %s" % e, file=sys.stderr)
        return 1
    for path, text in files:
        write(path, text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
