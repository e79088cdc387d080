// Validates a CycloneDX JSON document against the official schema of its
// specVersion, as the CycloneDX library ships it: node validate.js FILE
'use strict';
const fs = require('fs');
const { Spec, Validation } = require('@cyclonedx/cyclonedx-library');

async function main(file) {
    const text = fs.readFileSync(file, 'utf8');
    const version = JSON.parse(text).specVersion;
    if (!Object.values(Spec.Version).includes(version)) {
        throw new Error(`${file}: unknown specVersion ${version}`);
    }
    const errors = await new Validation.JsonStrictValidator(version).validate(text);
    if (errors !== null) {
        console.error(`${file} does not validate against CycloneDX ${version}:`);
        console.error(JSON.stringify(errors, null, 2));
        process.exit(1);
    }
    console.log(`${file} is valid CycloneDX ${version}.`);
}

main(process.argv[2]).catch((error) => {
    console.error(error.message);
    process.exit(1);
});
