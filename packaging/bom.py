#!/usr/bin/env python3
"""Writes the release's bill of materials, CycloneDX 1.6 JSON, to standard output.

    bom.py VERSION COMMIT EPOCH DIST BINARY...

BINARY is NAME=COMPONENTS=PACKAGE,PACKAGE...: a shipped executable, the file
in which packaging/embedded.sh named the libraries that its static link
embeds, and the package files in DIST that hold it. Every other input is
given, nothing is looked up, and every list keeps a fixed order, so the same
inputs give the same bytes.
"""
import datetime
import hashlib
import json
import os
import sys
import uuid
from urllib.parse import quote


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def licences(expression):
    if expression == "NOASSERTION":
        return []
    if " " in expression:
        return [{"expression": expression}]
    return [{"license": {"id": expression}}]


def library(fields):
    """A library as embedded.sh names it: by its Debian source package."""
    source, source_version, package, version, spdx, name, upstream = fields
    return {
        "type": "library",
        "bom-ref": f"library:{source}@{source_version}",
        "name": source,
        "version": source_version,
        "description": name,
        "licenses": licences(spdx),
        "purl": f"pkg:deb/debian/{source}@{quote(source_version, safe='')}?arch=source",
        "externalReferences": [{"type": "website", "url": upstream}],
        "properties": [
            {"name": "debian:binary-package", "value": package},
            {"name": "debian:binary-version", "value": version},
        ],
    }


def main(version, commit, epoch, dist, *binaries):
    packages = {
        name: sha256(os.path.join(dist, name))
        for name in sorted(os.listdir(dist))
        if name != "SHA256SUMS"
    }
    components = [
        {
            "type": "file",
            "bom-ref": f"package:{name}",
            "name": name,
            "version": version,
            "hashes": [{"alg": "SHA-256", "content": digest}],
        }
        for name, digest in packages.items()
    ]
    libraries = {}
    dependencies = {f"package:{name}": [] for name in packages}
    for binary in binaries:
        name, listing, holders = binary.split("=")
        reference = f"binary:{name}"
        components.append(
            {
                "type": "application",
                "bom-ref": reference,
                "name": name,
                "version": version,
                "licenses": [{"license": {"id": "MIT"}}],
            }
        )
        embedded = []
        with open(listing, encoding="utf-8") as file:
            for line in file:
                component = library(line.rstrip("\n").split("\t"))
                libraries.setdefault(component["bom-ref"], component)
                embedded.append(component["bom-ref"])
        dependencies[reference] = embedded
        for holder in holders.split(","):
            if f"package:{holder}" not in dependencies:
                raise SystemExit(f"bom.py: {holder} is not in {dist}")
            dependencies[f"package:{holder}"].append(reference)
    components.extend(libraries[key] for key in sorted(libraries))
    for reference in libraries:
        dependencies[reference] = []

    hashes = " ".join(packages.values())
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.6",
        "serialNumber": uuid.uuid5(uuid.NAMESPACE_URL, f"ravlo {version} {commit} {hashes}").urn,
        "version": 1,
        "metadata": {
            "timestamp": datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc).strftime(
                "%Y-%m-%dT%H:%M:%SZ"
            ),
            "component": {
                "type": "application",
                "bom-ref": "ravlo",
                "name": "ravlo",
                "version": version,
                "description": "Starts a program in the background and reports its PID at once.",
                "licenses": [{"license": {"id": "MIT"}}],
                "properties": [{"name": "ravlo:source-commit", "value": commit}],
            },
        },
        "components": components,
        "dependencies": [{"ref": "ravlo", "dependsOn": [f"package:{name}" for name in packages]}]
        + [{"ref": ref, "dependsOn": on} for ref, on in dependencies.items()],
    }
    json.dump(bom, sys.stdout, indent=2, ensure_ascii=False)
    sys.stdout.write("\n")


if __name__ == "__main__":
    if len(sys.argv) < 6:
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
