import type { Props } from './lib/types';
import { type A, b } from 'ui';
export * from '@scope/lib';
import fs = require('fs');
let x: Array<string> = [];
function f<T extends object>(v: T): T { return v; }
