import { twice } from './lib/util.js';
export const answer = twice(21);
