import React from 'react';
import { Button } from 'ui/button';
export const Page = () => <div className="a"><Button onClick={() => import('./lib/x')}>Go</Button></div>;
