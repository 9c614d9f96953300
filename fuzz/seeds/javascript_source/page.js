import React, { useState } from 'react';
import * as lib from '@scope/lib/util';
import './styles.css';
export { a } from './lib/a.js';
const ui = require('ui');
const lazy = await import(`./lib/${name}.js`);
const mods = import.meta.glob('./lib/*.js');
// import x from 'commented';
const s = "import y from 'string'";
