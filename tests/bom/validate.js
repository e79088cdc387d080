// Validates a CycloneDX JSON document against the official CycloneDX schema
// of the format version the document names, as the CycloneDX library ships
// it: node validate.js FILE
'use strict';
const fs = require('fs');
const { Validation } = require('@cyclonedx/cyclonedx-library');

async function main(file) {
    const text = fs.readFileSync(file, 'utf8');
    // The document's own field for its CycloneDX version.
    const version = JSON.parse(text)['specVersion'];
    // A version the library has no schema for is refused with an error.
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
